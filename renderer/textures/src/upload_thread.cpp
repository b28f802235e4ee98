// The upload thread ("Lumo Texture"): each batch copies the queued TMEM images into 1D textures on
// the copy queue, decodes them into RGBA8 on the direct queue, resolves replacement checks (loaded,
// read synchronously, or streamed with a low-mip stand-in), and publishes everything into the
// texture map only after the GPU finished.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "lumo/descriptor_sets.h"
#include "lumo/render_worker.h"
#include "lumo/shader_library.h"
#include "lumo/texture_cache.h"
#include "lumo/thread_helpers.h"

namespace Lumo {

namespace {

// Turns queued TMEM uploads, replacement checks and finished streams into texture map entries, one
// batch per wake-up. Work is taken under uploadQueueMutex, recorded on a copy list and a direct
// list chained by a semaphore, and published under textureMapMutex after a fence wait. Until then
// newTextures and replacements carry the results. Index i in uploads, newTextures, descriptorSets
// and tmemUploadResources refers to the same texture, so these must stay in step. uploadBatchMutex
// is held for the whole batch.
std::atomic<uint64_t> tmemTextureNames{0};
std::atomic<uint64_t> rgbaTextureNames{0};

// A replacement chosen while recording but applied to the map only after the fence wait, since its
// pixels may not have reached the GPU before that.
struct ReplacementToSet {
    uint64_t hash = 0;
    Texture* texture = nullptr;
    ReplacementShift shift = ReplacementShift::None;
    bool referenced = false;
};

} // namespace

// Clearing uploadThreadRunning ends the loop only at its next test: a thread woken from the wait
// still works through what is queued before it leaves. The stopping side also has to signal
// uploadQueueChanged, or the wait goes on.
void TextureCache::uploadThreadLoop() {
    ReplacementMap& map = textureMap.replacementMap;
    // Declared outside the loop so that their storage is reused between batches, and so that the
    // catch block can still reach newTextures.
    std::vector<TextureUpload> uploads;
    std::vector<ReplacementCheck> checks, lookups;
    std::vector<StreamResult> streamResults;
    std::vector<std::pair<uint64_t, Texture*>> newTextures;
    std::vector<ReplacementToSet> replacements;
    std::vector<ostrel::RenderTextureBarrier> copyBarriers, afterCopyBarriers, finalBarriers;
    std::vector<uint8_t> fileBytes;

    while (uploadThreadRunning) {
        checks.clear();
        streamResults.clear();
        finalBarriers.clear();
        {
            std::unique_lock lock(uploadQueueMutex);
            uploadQueueChanged.wait(lock, [&] {
                return !uploadThreadRunning || !uploadQueue.empty() || !replacementCheckQueue.empty() ||
                       !streamResultQueue.empty();
            });
        }
        std::lock_guard batchLock(uploadBatchMutex);
        {
            std::lock_guard lock(uploadQueueMutex);
            // The uploads are copied and stay in the queue until the batch ends, so a non-empty
            // uploadQueue also means work in progress. The other two queues are emptied right
            // away.
            uploads = uploadQueue;
            checks.insert(checks.end(), replacementCheckQueue.begin(), replacementCheckQueue.end());
            replacementCheckQueue.clear();
            streamResults.insert(streamResults.end(), streamResultQueue.begin(), streamResultQueue.end());
            streamResultQueue.clear();
        }
        try {
            if (!streamResults.empty()) {
                std::lock_guard lock(textureMapMutex);
                for (StreamResult& result : streamResults) {
                    if (map.getFromRelativePath(result.sourceIndex, result.relativePath) != nullptr) {
                        // Loaded meanwhile by another road; the new copy was never used.
                        delete result.texture;
                        // The null marks the result as discarded: the next loop then skips its
                        // barrier but still frees the checks that were waiting for this path.
                        result.texture = nullptr;
                        continue;
                    }
                    map.addLoadedTexture(result.texture, result.sourceIndex, result.relativePath, !result.fromPreload);
                    // addLoadedTexture() counts bytes only for pooled textures, so preloaded ones
                    // are counted here, as used for good. They take up part of the pool limit:
                    // with a limit of 100 and 60 preloaded, pooled textures are trimmed once they
                    // pass 40.
                    if (result.fromPreload) {
                        map.usedBytes += result.texture->memorySize;
                        map.cachedBytes += result.texture->memorySize;
                    }
                }
                for (const StreamResult& result : streamResults) {
                    if (result.texture != nullptr) {
                        finalBarriers.push_back(
                            {result.texture->texture.get(), ostrel::RenderTextureLayout::SHADER_READ});
                    }
                    if (result.sourceIndex < map.pendingChecks.size()) {
                        auto& pending = map.pendingChecks[result.sourceIndex];
                        const auto range = pending.equal_range(result.relativePath);
                        for (auto it = range.first; it != range.second; ++it) checks.push_back(it->second);
                        pending.erase(range.first, range.second);
                    }
                }
            }
            // A stream that nobody waits for still needs a batch, because its texture has to be
            // moved to the shader-read layout.
            if (uploads.empty() && checks.empty() && finalBarriers.empty()) {
                continue;
            }

            if (!copyWorker->commandList || !directWorker->commandList || !copyWorker->commandQueue ||
                !directWorker->commandQueue) {
                throw std::runtime_error("the texture workers have no command lists");
            }
            ostrel::RenderDevice* copyDevice = copyWorker->device;
            ostrel::RenderDevice* directDevice = directWorker->device;
            {
                std::lock_guard lock(uploadResourcePoolMutex);
                // The buffers are kept and reused, so their number grows only to the largest batch
                // seen. Each holds TMEMBytes, which is therefore the most an upload's bytesTMEM
                // may contain. Overwriting them is possible because the previous batch waited for
                // its fence.
                while (tmemUploadResources.size() < uploads.size()) {
                    ostrel::RenderBufferDesc desc;
                    desc.size = TMEMBytes;
                    desc.heapType = ostrel::RenderHeapType::UPLOAD;
                    tmemUploadResources.push_back(uploadResourcePool ? uploadResourcePool->createBuffer(desc)
                                                                     : directDevice->createBuffer(desc));
                }
            }
            while (descriptorSets.size() < uploads.size()) {
                descriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directDevice));
            }

            ostrel::RenderCommandList* copyList = copyWorker->commandList.get();
            copyList->begin();
            copyBarriers.clear();
            afterCopyBarriers.clear();
            newTextures.clear();
            replacements.clear();
            lookups.clear();
            // Creation and copying are separate loops so that a single barrier call can move the
            // batch's TMEM textures to the copy layout before the first copy is recorded.
            for (size_t i = 0; i < uploads.size(); i++) {
                const TextureUpload& upload = uploads[i];
                auto* texture = new Texture();
                // Stored at once, so that the catch block can delete the texture if a later step
                // throws.
                newTextures.push_back({upload.hash, texture});
                texture->creationFrame = upload.creationFrame;
                texture->format = ostrel::RenderFormat::R8_UINT;
                texture->width = upload.width;
                texture->height = upload.height;
                ostrel::RenderTextureDesc desc;
                desc.dimension = ostrel::RenderTextureDimension::TEXTURE_1D;
                // An upload without bytes still gets a texture one texel wide, since a width of
                // zero is not valid.
                desc.width = upload.bytesTMEM.empty() ? 1 : uint32_t(upload.bytesTMEM.size());
                desc.height = desc.depth = desc.mipLevels = desc.arraySize = 1;
                desc.format = ostrel::RenderFormat::R8_UINT;
                texture->tmem = copyDevice->createTexture(desc);
                if (texture->tmem) {
                    texture->tmem->setName("Texture Cache TMEM #" + std::to_string(tmemTextureNames++));
                }
                texture->bytesTMEM = upload.bytesTMEM;
                texture->tlut = upload.tlut;
                texture->loadTile = upload.loadTile;
                texture->decodeTMEM = upload.decodeTMEM;
                if (!upload.bytesTMEM.empty() && tmemUploadResources[i]) {
                    if (void* mapped = tmemUploadResources[i]->map()) {
                        std::memcpy(mapped, upload.bytesTMEM.data(), upload.bytesTMEM.size());
                        tmemUploadResources[i]->unmap();
                    }
                }
                if (texture->tmem) {
                    copyBarriers.push_back({texture->tmem.get(), ostrel::RenderTextureLayout::COPY_DEST});
                }
            }
            if (!copyBarriers.empty()) {
                copyList->barriers(ostrel::RenderBarrierStage::COPY, nullptr, 0, copyBarriers.data(),
                                   uint32_t(copyBarriers.size()));
            }
            for (size_t i = 0; i < uploads.size(); i++) {
                const TextureUpload& upload = uploads[i];
                Texture* texture = newTextures[i].second;
                if (!texture->tmem) {
                    continue;
                }
                const auto count = uint32_t(upload.bytesTMEM.size());
                if (count != 0 && tmemUploadResources[i]) {
                    ostrel::RenderTextureCopyLocation dst;
                    dst.texture = texture->tmem.get();
                    dst.type = ostrel::RenderTextureCopyType::SUBRESOURCE;
                    dst.subresource = {0, 0};
                    ostrel::RenderTextureCopyLocation src;
                    src.buffer = tmemUploadResources[i].get();
                    src.type = ostrel::RenderTextureCopyType::PLACED_FOOTPRINT;
                    src.placedFootprint = {ostrel::RenderFormat::R8_UINT, count, 1, 1, count, 0};
                    copyList->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
                }
                // Collected for the direct list, which runs after the copy. Textures that received
                // no bytes need the transition too, as they were also moved to the copy layout.
                afterCopyBarriers.push_back({texture->tmem.get(), ostrel::RenderTextureLayout::SHADER_READ});
                // Without decoding, or with an empty size, texture->texture stays null and the
                // format remains R8_UINT; the dispatch loop tests for that null.
                if (upload.decodeTMEM && upload.width != 0 && upload.height != 0) {
                    texture->format = ostrel::RenderFormat::R8G8B8A8_UNORM;
                    ostrel::RenderTextureDesc desc;
                    desc.dimension = ostrel::RenderTextureDimension::TEXTURE_2D;
                    desc.width = upload.width;
                    desc.height = upload.height;
                    desc.depth = desc.mipLevels = desc.arraySize = 1;
                    desc.format = ostrel::RenderFormat::R8G8B8A8_UNORM;
                    desc.flags = ostrel::RenderTextureFlag::STORAGE | ostrel::RenderTextureFlag::UNORDERED_ACCESS;
                    texture->texture = directDevice->createTexture(desc);
                    if (texture->texture) {
                        texture->texture->setName("Texture Cache RGBA32 #" + std::to_string(rgbaTextureNames++));
                        TextureDecodeDescriptorSet& set = *descriptorSets[i];
                        set.get()->setTexture(set.TMEM, texture->tmem.get(), ostrel::RenderTextureLayout::SHADER_READ,
                                              nullptr);
                        set.get()->setTexture(set.RGBA32, texture->texture.get(), ostrel::RenderTextureLayout::GENERAL,
                                              nullptr);
                        afterCopyBarriers.push_back({texture->texture.get(), ostrel::RenderTextureLayout::GENERAL});
                    }
                }
                // The editing operations change the resolved paths under textureMapMutex.
                std::lock_guard lock(textureMapMutex);
                findReplacement(upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile,
                                upload.bytesTMEM, upload.decodeTMEM, lookups);
            }
            checks.insert(checks.end(), lookups.begin(), lookups.end());

            for (const ReplacementCheck& check : checks) {
                Texture* loaded = nullptr;
                {
                    std::lock_guard lock(textureMapMutex);
                    // The continue also releases the lock. A check for a source that is not there
                    // is dropped without a message.
                    if (check.sourceIndex >= map.fileSystems.size()) continue;
                    loaded = map.getFromRelativePath(check.sourceIndex, check.relativePath);
                }
                // Every use of a loaded replacement holds a reference. For preloaded textures (never
                // pooled) that changes nothing; a pooled one used without a reference could be
                // evicted while a cached texture still shows it.
                const bool referenced = true;
                if (loaded != nullptr) {
                    replacements.push_back({check.hash, loaded, check.shift, referenced});
                } else if (check.operation != ReplacementOperation::Stream) {
                    // This read blocks the whole batch, unlike the streaming branch. If it fails,
                    // the check is dropped and the cached texture stays as it is.
                    if (!readSourceFile(check.sourceIndex, check.relativePath, fileBytes, true)) {
                        continue;
                    }
                    std::string reason;
                    // The upload goes onto the copy list that is still being recorded, so the
                    // buffer placed in replacementUploadResources has to live until the fence
                    // wait.
                    Texture* texture =
                        decodeReplacementTexture(copyDevice, copyList, fileBytes,
                                                 replacementUploadResources.emplace_back(), nullptr, nullptr, &reason);
                    if (texture == nullptr) {
                        reportRefusedFile(check.sourceIndex, check.relativePath, reason);
                        continue;
                    }
                    {
                        std::lock_guard lock(textureMapMutex);
                        // Registered immediately, so another check for the same path later in this
                        // batch finds the texture instead of reading the file again.
                        map.addLoadedTexture(texture, check.sourceIndex, check.relativePath, true);
                    }
                    finalBarriers.push_back({texture->texture.get(), ostrel::RenderTextureLayout::SHADER_READ});
                    replacements.push_back({check.hash, texture, check.shift, referenced});
                } else {
                    bool request = false;
                    Texture* lowMip = nullptr;
                    {
                        std::lock_guard lock(textureMapMutex);
                        const auto low = map.lowMipCache.find(check.relativePath);
                        if (low != map.lowMipCache.end()) {
                            lowMip = low->second.texture;
                            // The low-mip texture is shared by every check for its path and needs
                            // its layout change only once.
                            if (!low->second.barrierDone) {
                                finalBarriers.push_back(
                                    {lowMip->texture.get(), ostrel::RenderTextureLayout::SHADER_READ});
                                low->second.barrierDone = true;
                            }
                        }
                        // insert() reports true only for the first check of a path, so the file is
                        // requested once while later checks just join pendingChecks. With three
                        // checks for one path, one request goes out and all three are answered
                        // when the stream result arrives.
                        request = map.streamedPaths[check.sourceIndex].insert(check.relativePath).second;
                        map.pendingChecks[check.sourceIndex].insert({check.relativePath, check});
                    }
                    if (request) {
                        {
                            // Taken after textureMapMutex has been released, so the two locks are
                            // never nested here.
                            std::lock_guard lock(streamDescStackMutex);
                            streamDescStack.push_back({check.sourceIndex, check.relativePath, false});
                        }
                        streamDescStackChanged.notify_all();
                    }
                    if (lowMip != nullptr) {
                        // No reference is taken, because low-mip textures live in lowMipCache
                        // outside the pool. The check stays pending, and the full texture later
                        // replaces this one through replace().
                        replacements.push_back({check.hash, lowMip, check.shift, false});
                    }
                }
            }

            copyList->end();
            const ostrel::RenderCommandList* copyLists[] = {copyList};
            ostrel::RenderCommandSemaphore* semaphore = uploadSemaphore.get();
            // Signals the semaphore that the direct submission waits on, so the decode cannot read
            // TMEM textures before they are filled, and the CPU need not wait in between.
            copyWorker->commandQueue->executeCommandLists(copyLists, 1, nullptr, 0, &semaphore, 1, nullptr);

            ostrel::RenderCommandList* directList = directWorker->commandList.get();
            directList->begin();
            if (!afterCopyBarriers.empty()) {
                directList->barriers(ostrel::RenderBarrierStage::GRAPHICS | ostrel::RenderBarrierStage::COMPUTE,
                                     nullptr, 0, afterCopyBarriers.data(), uint32_t(afterCopyBarriers.size()));
            }
            for (size_t i = 0; i < uploads.size(); i++) {
                const TextureUpload& upload = uploads[i];
                Texture* texture = newTextures[i].second;
                if (!upload.decodeTMEM || !texture->texture || !shaderLibrary) {
                    continue;
                }
                directList->setPipeline(shaderLibrary->textureDecode.pipeline.get());
                directList->setComputePipelineLayout(shaderLibrary->textureDecode.pipelineLayout.get());
                const TextureDecodeCB cb{{upload.width, upload.height},
                                         upload.loadTile.fmt,
                                         upload.loadTile.siz,
                                         uint32_t(upload.loadTile.tmem) << 3,
                                         uint32_t(upload.loadTile.line) << 3,
                                         upload.tlut,
                                         upload.loadTile.palette};
                directList->setComputePushConstants(0, &cb);
                directList->setComputeDescriptorSet(descriptorSets[i]->get(), 0);
                // Group counts are rounded up so that a partial block at the edge is decoded too:
                // a width of 33 gives 5 groups, where plain division would give 4.
                directList->dispatch((upload.width + 7) / 8, (upload.height + 7) / 8, 1);
                finalBarriers.push_back({texture->texture.get(), ostrel::RenderTextureLayout::SHADER_READ});
            }
            // Has to come after the dispatches, which write the RGBA textures in the general
            // layout. The same call covers streamed, low-mip and freshly read replacements.
            if (!finalBarriers.empty()) {
                directList->barriers(ostrel::RenderBarrierStage::GRAPHICS | ostrel::RenderBarrierStage::COMPUTE,
                                     nullptr, 0, finalBarriers.data(), uint32_t(finalBarriers.size()));
            }
            directList->end();
            const ostrel::RenderCommandList* directLists[] = {directList};
            directWorker->commandQueue->executeCommandLists(directLists, 1, &semaphore, 1, nullptr, 0,
                                                            directWorker->commandFence.get());
            // Once this returns, the GPU has finished with the upload buffers, descriptor sets and
            // command lists, so the next batch may overwrite them and the textures can be shown.
            directWorker->commandQueue->waitForCommandFence(directWorker->commandFence.get());
            replacementUploadResources.clear();

            {
                std::lock_guard lock(textureMapMutex);
                for (const auto& [hash, texture] : newTextures) {
                    if (textureMap.hashMap.count(hash) != 0) {
                        // Queued twice before the first was published: keep the first.
                        textureMap.evictedTextures.push_back(texture);
                        continue;
                    }
                    textureMap.add(hash, texture->creationFrame, texture);
                }
                // The map owns these textures now, either in a slot or in evictedTextures.
                // Clearing the list keeps the catch block from deleting them if a later step
                // throws.
                newTextures.clear();
                // Runs after the adds, because replace() ignores a hash that has no slot yet.
                for (const ReplacementToSet& replacement : replacements) {
                    textureMap.replace(replacement.hash, replacement.texture,
                                       replacement.shift == ReplacementShift::Half, replacement.referenced);
                }
                // Runs last because a newly loaded replacement sits in the unused list until
                // replace() references it; trimming earlier could drop one this batch is about to
                // show.
                map.evictToLimit(textureMap.evictedTextures);
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Texture upload batch failed: %s\n", error.what());
            // Only textures not yet handed to the map are deleted; replacements already registered
            // belong to the pool. The failed uploads are not retried, as their queue entries are
            // removed below just like those of a finished batch.
            for (auto& [hash, texture] : newTextures) delete texture;
            newTextures.clear();
            replacementUploadResources.clear();
        }
        {
            std::lock_guard lock(uploadQueueMutex);
            // Removes just the entries copied at the start, so uploads appended during the batch
            // stay for the next one: 3 taken and 5 queued now leaves 2. The minimum keeps the
            // range valid if the queue has become shorter meanwhile.
            uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + std::min(uploads.size(), uploadQueue.size()));
        }
        uploads.clear();
        // Reached after a failed batch as well, so threads waiting for the queue to drain are
        // woken either way.
        uploadQueueFinished.notify_all();
    }
}

} // namespace Lumo
