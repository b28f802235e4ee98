// Upload lists: arrays of the frame's records handed to a buffer uploader, which copies each one's
// dirty range into a CPU-visible upload buffer on its own thread, from which the GPU copies it into
// the array's destination buffer. The records, the growth rule and the two halves of a submission
// are here so that the workload, the real uploader and the tests' fake share one form of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ostrel/render_interface.h"

namespace Lumo {

// A dirty element range, in units of its upload's stride.
struct UploadRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    friend bool operator==(const UploadRange&, const UploadRange&) = default;
};

struct UploadDestination {
    std::unique_ptr<ostrel::RenderBuffer> uploadBuffer;                    // upload heap
    std::unique_ptr<ostrel::RenderBuffer> buffer;                          // default heap
    std::vector<std::unique_ptr<ostrel::RenderBufferFormattedView>> views; // one per format of the upload
    uint64_t allocatedSize = 0;
    uint64_t generation = 0; // from the global counter, at each recreation
};

struct BufferUpload {
    const void* data = nullptr;
    uint64_t begin = 0; // elements
    uint64_t end = 0;
    uint64_t stride = 0; // bytes per element
    ostrel::RenderBufferFlags flags = ostrel::RenderBufferFlag::NONE;
    std::vector<ostrel::RenderFormat> formats;
    UploadDestination* destination = nullptr;
};

// The size a destination of `bytes` is given: 256 when 3 × bytes < 514, else 1.5 × bytes rounded up
// to a multiple of 256.
uint64_t uploadBufferSize(uint64_t bytes);
// A new number from the renderer's global buffer-generation counter (thread-safe; the first is 1).
uint64_t nextBufferGeneration();

// The caller's half of a submission, on its own copy of the list: (re)creates every destination
// that has no buffers yet, or that is too small for an upload with data and a non-empty range,
// with its views and a new generation, and then uploads the whole array (begin 0).
void prepareUploadDestinations(ostrel::RenderDevice& device, std::vector<BufferUpload>& uploads);
// The uploader thread's half for one entry: copies [begin, end) × stride bytes into the mapped
// upload buffer at the same offset. Nothing when the range is empty, there is no data or buffer,
// or the buffer is too small or cannot be mapped.
void copyUploadData(const BufferUpload& upload);

// What the workload needs of a buffer uploader.
class BufferUploaderInterface {
public:
    virtual ~BufferUploaderInterface() = default;
    virtual void submit(ostrel::RenderDevice* device, const std::vector<BufferUpload>& uploads) = 0;
    // Blocks until the submitted list has been copied.
    virtual void wait() = 0;
};

} // namespace Lumo
