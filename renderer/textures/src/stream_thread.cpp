// The stream threads: they take requests from the cache's stack (last in, first out), read and
// decode the file on a copy worker of their own, and hand the texture to the upload thread.
#include <chrono>
#include <cstdio>

#include "lumo/render_worker.h"
#include "lumo/texture_cache.h"
#include "lumo/thread_helpers.h"
#include "platform/threads.h"

namespace Lumo {

// Runs a background loop that pops the newest request, reads and decodes its file, uploads it
// through a private copy worker and queues the finished texture for the cache. The request stack,
// its mutex and the active count are shared with TextureCache, whose waitForStreamIdle polls that
// count. The worker and the running flag are set before the thread starts, because the loop uses
// both. Destruction stops and joins the thread before freeing what it uses.
StreamThread::StreamThread(TextureCache* textureCache) : textureCache(textureCache) {
    running = true;
    worker = std::make_unique<RenderWorker>(textureCache->directWorker->device, "Lumo Stream Worker",
                                            ostrel::RenderCommandListType::COPY);
    thread = platform::start_thread("Lumo Stream", [this] { loop(); });
}

StreamThread::~StreamThread() {
    {
        // Changing the flag under the stack mutex keeps a thread from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard lock(textureCache->streamDescStackMutex);
        running = false;
    }
    textureCache->streamDescStackChanged.notify_all();
    thread.join();
    stagingBuffer.reset();
    worker.reset();
}

void StreamThread::loop() {
    setCurrentThreadPriority(2);
    TextureCache& cache = *textureCache;
    std::vector<uint8_t> bytes;
    while (running) {
        StreamDescription request;
        {
            std::unique_lock lock(cache.streamDescStackMutex);
            // The cache presets the count to the number of threads, so each one starts as active
            // and subtracts itself before waiting. Popping and adding back share one lock, so a
            // taken request is always counted.
            cache.streamDescStackActiveCount--;
            cache.streamDescStackChanged.wait(lock, [&] { return !running || !cache.streamDescStack.empty(); });
            cache.streamDescStackActiveCount++;
            if (!cache.streamDescStack.empty()) {
                request = std::move(cache.streamDescStack.back());
                cache.streamDescStack.pop_back();
            }
        }
        // A wake-up for shutdown with an empty stack leaves the request blank; the loop test then
        // ends the thread.
        if (request.relativePath.empty()) {
            continue;
        }
        try {
            const auto start = std::chrono::steady_clock::now();
            const bool loaded = cache.readSourceFile(request.sourceIndex, request.relativePath, bytes, true);
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            {
                // Only reading is timed, and failed reads count too.
                std::lock_guard lock(cache.streamPerformanceMutex);
                cache.streamLoadTimeTotal += uint64_t(elapsed.count());
                cache.streamLoadCount++;
            }
            if (!loaded || !worker->commandList) {
                continue;
            }
            worker->commandList->begin();
            std::string reason;
            Texture* texture = TextureCache::decodeReplacementTexture(worker->device, worker->commandList.get(), bytes,
                                                                      stagingBuffer, nullptr, nullptr, &reason);
            worker->commandList->end();
            if (texture == nullptr) {
                cache.reportRefusedFile(request.sourceIndex, request.relativePath, reason);
                continue;
            }
            worker->execute();
            // The copy must finish before the texture is handed over and before the next request
            // replaces stagingBuffer.
            worker->wait();
            {
                std::lock_guard lock(cache.uploadQueueMutex);
                cache.streamResultQueue.push_back(
                    {texture, request.sourceIndex, request.relativePath, request.fromPreload});
            }
            cache.uploadQueueChanged.notify_all();
        } catch (const std::exception& error) {
            // One bad file is reported and the thread lives on.
            cache.reportRefusedFile(request.sourceIndex, request.relativePath, error.what());
        }
    }
    // Leaving: no longer counted as active.
    std::lock_guard lock(cache.streamDescStackMutex);
    cache.streamDescStackActiveCount--;
    bytes.clear();
}

} // namespace Lumo
