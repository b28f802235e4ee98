// The cache's life (its threads and GPU objects) and the frame interface: queueing uploads,
// waiting for them, lookups, eviction and the lock counter that defers destruction.
#include <chrono>
#include <system_error>

#include "lumo/descriptor_sets.h"
#include "lumo/render_worker.h"
#include "lumo/texture_cache.h"
#include "platform/threads.h"

namespace Lumo {

// Owns the worker threads and GPU objects behind texture loading and gives the frame code its
// queueing, lookup and eviction calls. streamThreadCountFor allots one stream thread per four
// hardware threads and at least one, so 16 gives 4 and 2 gives 1. TMEM uploads go into uploadQueue
// for the upload thread, while stream threads deliver into streamResultQueue; both queues are
// guarded by uploadQueueMutex. Lookups, eviction and the lock counter share textureMapMutex.
// Shutdown must stop the stream threads before the upload thread, and both before the GPU objects
// go.
uint32_t streamThreadCountFor(uint32_t hardwareThreads) { return hardwareThreads / 4 + (hardwareThreads < 4 ? 1 : 0); }

TextureCache::TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                           const ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary), directWorker(directWorker), copyWorker(copyWorker) {
    if (copyWorker->commandQueue) {
        loaderCommandList = copyWorker->commandQueue->createCommandList();
    }
    loaderCommandFence = copyWorker->device->createCommandFence();
    uploadSemaphore = directWorker->device->createCommandSemaphore();
    ostrel::RenderPoolDesc poolDesc;
    poolDesc.heapType = ostrel::RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    uploadResourcePool = directWorker->device->createPool(poolDesc);

    uploadThreadRunning = true;
    try {
        uploadThread =
            std::make_unique<std::thread>(platform::start_thread("Lumo Texture", [this] { uploadThreadLoop(); }));
        // Set before any stream thread starts, since each one begins by subtracting itself from
        // this count.
        streamDescStackActiveCount = int32_t(streamThreadCount);
        for (uint32_t i = 0; i < streamThreadCount; i++) {
            streamThreads.push_back(std::make_unique<StreamThread>(this));
        }
    } catch (...) {
        {
            std::lock_guard lock(streamDescStackMutex);
            streamDescStackActiveCount = int32_t(streamThreads.size());
        }
        // A constructor that throws never gets its destructor run, so the threads are stopped
        // here. Destroying a std::thread that is still joinable would end the program.
        streamThreads.clear();
        if (uploadThread) {
            uploadThreadRunning = false;
            uploadQueueChanged.notify_all();
            uploadThread->join();
        }
        throw;
    }
}

TextureCache::~TextureCache() {
    // Drops the requests not yet started and lets those in progress finish before the threads are
    // joined.
    waitForStreamIdle(true);
    streamThreads.clear();
    if (uploadThread) {
        {
            std::lock_guard lock(uploadQueueMutex);
            uploadThreadRunning = false;
        }
        uploadQueueChanged.notify_all();
        uploadThread->join();
    }
    // These textures were delivered but never taken over, so the queue still owns them. No lock is
    // needed because the threads have been joined.
    for (StreamResult& result : streamResultQueue) delete result.texture;
    descriptorSets.clear();
    // Upload resources go before uploadResourcePool, so that a buffer allocated from the pool does
    // not outlive it.
    tmemUploadResources.clear();
    replacementUploadResources.clear();
    uploadResourcePool.reset();
    uploadSemaphore.reset();
    loaderCommandFence.reset();
    loaderCommandList.reset();
}

// With clearStack the waiting requests are discarded, but one already taken by a thread runs to
// its end. The mutex is released before each sleep, because the threads need it to change the
// count.
void TextureCache::waitForStreamIdle(bool clearStack) {
    if (clearStack) {
        std::lock_guard lock(streamDescStackMutex);
        streamDescStack.clear();
    }
    for (;;) {
        {
            std::lock_guard lock(streamDescStackMutex);
            if (streamDescStackActiveCount <= 0) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The bytes are copied into the queued upload, so the caller may reuse its buffer on return. Null
// or empty input still queues an entry, with bytesTMEM left empty.
void TextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, size_t byteCount,
                                      uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor& loadTile,
                                      bool decodeTMEM) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    upload.decodeTMEM = decodeTMEM;
    if (bytes != nullptr && byteCount != 0) {
        // A batch slot holds one TMEM image; more than that is never texture memory.
        const size_t count = std::min<size_t>(byteCount, TMEMBytes);
        upload.bytesTMEM.assign(bytes, bytes + count);
    }
    {
        std::lock_guard lock(uploadQueueMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadQueueChanged.notify_all();
}

void TextureCache::waitForGPUUploads() {
    std::unique_lock lock(uploadQueueMutex);
    // Returns at once if the queue is already empty; the condition is tested again after each
    // wake-up.
    uploadQueueFinished.wait(lock, [this] { return uploadQueue.empty(); });
}

bool TextureCache::useTexture(uint64_t hash, uint64_t frame, uint32_t& index, float2& scale, float3& dimensions,
                              bool& hasReplacement, bool& hasMipmaps, bool& shiftHalf) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.use(hash, frame, index, scale, dimensions, hasReplacement, hasMipmaps, shiftHalf);
}

bool TextureCache::useTexture(uint64_t hash, uint64_t frame, uint32_t& index) {
    float2 scale;
    float3 dimensions;
    bool hasReplacement, hasMipmaps, shiftHalf;
    return useTexture(hash, frame, index, scale, dimensions, hasReplacement, hasMipmaps, shiftHalf);
}

// An index past the end gives null. The mutex covers just the lookup, not the caller's later use
// of the pointer.
Texture* TextureCache::getTexture(uint32_t index) {
    std::lock_guard lock(textureMapMutex);
    return index < textureMap.textures.size() ? textureMap.textures[index] : nullptr;
}

bool TextureCache::evictTextures(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.evict(currentFrame, evictedHashes);
}

void TextureCache::incrementLock() {
    std::lock_guard lock(textureMapMutex);
    lockCounter++;
}

// Each call must pair with an incrementLock. With two holders, the first release takes the counter
// from 2 to 1 and deletes nothing; the second reaches 0 and frees all evicted textures.
void TextureCache::decrementLock() {
    std::lock_guard lock(textureMapMutex);
    lockCounter--;
    if (lockCounter == 0) {
        for (Texture* texture : textureMap.evictedTextures) delete texture;
        textureMap.evictedTextures.clear();
    }
}

uint64_t TextureCache::getAverageStreamLoadTime() {
    std::lock_guard lock(streamPerformanceMutex);
    // The average is in whole microseconds, rounded down: 1000 over 3 loads gives 333. Before the
    // first load it is 0, which avoids a division by zero.
    return streamLoadCount == 0 ? 0 : streamLoadTimeTotal / streamLoadCount;
}

void TextureCache::setReplacementPoolLimit(uint64_t limit) {
    std::lock_guard lock(textureMapMutex);
    // Only stores the new limit; nothing is evicted by this call.
    textureMap.replacementMap.poolLimit = limit;
}

void TextureCache::getReplacementPoolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) {
    // One lock covers all three reads, so the figures belong to the same moment.
    std::lock_guard lock(textureMapMutex);
    used = textureMap.replacementMap.usedBytes;
    cached = textureMap.replacementMap.cachedBytes;
    limit = textureMap.replacementMap.poolLimit;
}

// Submits the loader's command list and blocks until the GPU has finished it, after which its
// upload buffers can be released. The list and fence are single shared objects, so calls must not
// overlap.
void TextureCache::executeLoader() {
    const ostrel::RenderCommandList* list = loaderCommandList.get();
    copyWorker->commandQueue->executeCommandLists(&list, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get());
    copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
}

} // namespace Lumo
