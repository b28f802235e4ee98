/*
 * Copies upload data into mapped buffers on its own thread and records the GPU commands that move
 * it on. submit prepares the destinations and wakes the thread, and wait returns once the copying
 * is done. Then the owner records the barriers before the copy, the copies, and the barriers after
 * it, in that order. The working flag, guarded by the mutex, decides who may touch the held list:
 * while it is set, submit does not replace the list.
 */
#include "lumo/buffer_uploader.h"

#include "platform/threads.h"

#include "lumo/thread_helpers.h"

namespace Lumo {

BufferUploader::BufferUploader(ostrel::RenderDevice* device) : device(device) {
    thread = platform::start_thread("Lumo Buffer", [this] { run(); });
}

BufferUploader::~BufferUploader() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock, so that the thread cannot miss it between testing its condition and
        // going to sleep.
        stopping = true;
    }
    condition.notify_all();
    thread.join();
}

void BufferUploader::submit(ostrel::RenderDevice* submitDevice, const std::vector<BufferUpload>& list) {
    std::unique_lock<std::mutex> lock(mutex);
    // The thread reads the held list without the lock while it copies.
    condition.wait(lock, [this] { return !working; });
    // Copies the descriptions, not the data they point to, so data and destinations have to stay
    // alive until the copying ends. A begin moved to 0 in preparation changes this copy, not the
    // caller's list.
    uploads = list;
    if (submitDevice != nullptr) {
        prepareUploadDestinations(*submitDevice, uploads);
    }
    working = true;
    lock.unlock();
    condition.notify_all();
}

void BufferUploader::wait() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return !working; });
}

void BufferUploader::run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        condition.wait(lock, [this] { return working || stopping; });
        // Tested before stopping, so a list already submitted is still copied when the destructor
        // runs; the next turn of the loop then returns.
        if (working) {
            lock.unlock();
            for (const BufferUpload& upload : uploads) {
                copyUploadData(upload);
            }
            lock.lock();
            working = false;
            condition.notify_all();
            continue;
        }
        return;
    }
}

// Picks the uploads with a non-empty range and buffers large enough for it, so barriers and copies
// cover the same set. The pointers lead into the held list and last only until the next submit.
std::vector<const BufferUpload*> BufferUploader::dirtyUploads() const {
    std::vector<const BufferUpload*> dirty;
    for (const BufferUpload& upload : uploads) {
        const UploadDestination* destination = upload.destination;
        if (upload.data != nullptr && upload.end > upload.begin && destination != nullptr &&
            destination->buffer != nullptr && destination->uploadBuffer != nullptr &&
            upload.end * upload.stride <= destination->allocatedSize) {
            dirty.push_back(&upload);
        }
    }
    return dirty;
}

void BufferUploader::recordBarriers(CommandWorker* worker, ostrel::RenderBarrierStages stages,
                                    ostrel::RenderBufferAccessBits access) const {
    std::vector<ostrel::RenderBufferBarrier> barriers;
    for (const BufferUpload* upload : dirtyUploads()) {
        barriers.push_back({upload->destination->buffer.get(), access});
    }
    if (!barriers.empty() && worker != nullptr && worker->workerCommandList() != nullptr) {
        worker->workerCommandList()->barriers(stages, barriers.data(), uint32_t(barriers.size()), nullptr, 0);
    }
}

void BufferUploader::recordBarriersBeforeCopy(CommandWorker* worker) const {
    recordBarriers(worker, ostrel::RenderBarrierStage::COPY, ostrel::RenderBufferAccess::WRITE);
}

void BufferUploader::recordCopies(CommandWorker* worker) const {
    if (worker == nullptr || worker->workerCommandList() == nullptr) {
        return;
    }
    for (const BufferUpload* upload : dirtyUploads()) {
        // The same offset applies in both buffers, because copyUploadData wrote the range at its
        // own place and not at the start.
        const uint64_t offset = upload->begin * upload->stride;
        worker->workerCommandList()->copyBufferRegion({upload->destination->buffer.get(), offset},
                                                      {upload->destination->uploadBuffer.get(), offset},
                                                      (upload->end - upload->begin) * upload->stride);
    }
}

// Makes the copied data readable by the graphics and compute stages, so it has to follow
// recordCopies.
void BufferUploader::recordBarriersAfterCopy(CommandWorker* worker) const {
    recordBarriers(worker, ostrel::RenderBarrierStage::GRAPHICS | ostrel::RenderBarrierStage::COMPUTE,
                   ostrel::RenderBufferAccess::READ);
}

} // namespace Lumo
