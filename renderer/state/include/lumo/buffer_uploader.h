// The buffer uploader: the caller's thread (re)creates the destinations of a list of uploads, and
// the uploader's own "Lumo Buffer" thread copies each dirty range into its mapped upload buffer.
// A worker's command list then carries the copies from the upload buffers into the destinations.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "lumo/buffer_upload.h"
#include "lumo/render_worker.h"

namespace Lumo {

class BufferUploader final : public BufferUploaderInterface {
public:
    // Starts the thread; the device is the one later submissions name.
    explicit BufferUploader(ostrel::RenderDevice* device);
    // Stops and joins the thread (after the copy in flight, if any).
    ~BufferUploader() override;
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    // Takes a copy of `uploads`, prepares their destinations on the calling thread (growth rule
    // and new generations: see prepareUploadDestinations) and hands the copy to the thread. A copy
    // still in flight from the previous submission is finished first.
    void submit(ostrel::RenderDevice* device, const std::vector<BufferUpload>& uploads) override;
    // Returns once the thread has copied the submitted list.
    void wait() override;

    // For every destination with a dirty range of the last submission: the copy-destination
    // barrier, the copy of that range from the upload buffer, and the read barrier.
    void recordBarriersBeforeCopy(CommandWorker* worker) const;
    void recordCopies(CommandWorker* worker) const;
    void recordBarriersAfterCopy(CommandWorker* worker) const;

    ostrel::RenderDevice* device = nullptr;

private:
    void run();
    std::vector<const BufferUpload*> dirtyUploads() const;
    void recordBarriers(CommandWorker* worker, ostrel::RenderBarrierStages stages,
                        ostrel::RenderBufferAccessBits access) const;

    std::mutex mutex;
    std::condition_variable condition;
    std::vector<BufferUpload> uploads;
    bool working = false;
    bool stopping = false;
    std::thread thread;
};

} // namespace Lumo
