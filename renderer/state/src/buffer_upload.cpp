/*
 * Sizes, creates and fills the pairs of GPU buffers behind a list of uploads: one in the upload
 * heap that the CPU writes, and one in the default heap. prepareUploadDestinations has to run
 * before copyUploadData, which skips an upload whose buffer is absent or too small. Ranges are
 * counted in elements from the start of the data, and the stride turns them into bytes.
 */
#include "lumo/buffer_upload.h"

#include <atomic>
#include <cstring>

namespace Lumo {

uint64_t uploadBufferSize(uint64_t bytes) {
    // Up to 171 bytes, 0 included, get the 256-byte minimum. Larger sizes grow by half and round
    // up to a multiple of 256: 172 gives 258, then 512, and 1000 gives 1500, then 1536.
    if (3 * bytes < 514) {
        return 256;
    }
    const uint64_t grown = (3 * bytes) / 2;
    return (grown + 255) & ~uint64_t(255);
}

uint64_t nextBufferGeneration() {
    static std::atomic<uint64_t> counter{0};
    // The first value is 1, so 0 can stand for no generation yet. Relaxed order is enough for
    // distinct numbers.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void prepareUploadDestinations(ostrel::RenderDevice& device, std::vector<BufferUpload>& uploads) {
    for (BufferUpload& upload : uploads) {
        UploadDestination* destination = upload.destination;
        if (destination == nullptr) {
            continue;
        }
        const uint64_t bytes = upload.end * upload.stride;
        const bool missing = destination->buffer == nullptr || destination->uploadBuffer == nullptr;
        const bool tooSmall = upload.data != nullptr && upload.end > upload.begin && destination->allocatedSize < bytes;
        if (!missing && !tooSmall) {
            continue;
        }
        const uint64_t size = uploadBufferSize(bytes);
        // The views were made from the old buffer, so they go before it is replaced.
        destination->views.clear();
        destination->uploadBuffer =
            device.createBuffer({size, ostrel::RenderHeapType::UPLOAD, ostrel::RenderBufferFlag::NONE});
        destination->buffer = device.createBuffer({size, ostrel::RenderHeapType::DEFAULT, upload.flags});
        destination->allocatedSize = destination->buffer != nullptr ? size : 0;
        if (destination->buffer != nullptr) {
            for (ostrel::RenderFormat format : upload.formats) {
                destination->views.push_back(destination->buffer->createBufferFormattedView(format));
            }
        }
        destination->generation = nextBufferGeneration();
        // The new buffers hold none of the earlier elements, so the whole range is sent: a change
        // of 100 to 120 becomes 0 to 120.
        upload.begin = 0;
    }
}

void copyUploadData(const BufferUpload& upload) {
    const UploadDestination* destination = upload.destination;
    if (upload.data == nullptr || upload.end <= upload.begin || destination == nullptr ||
        destination->uploadBuffer == nullptr || upload.end * upload.stride > destination->allocatedSize) {
        return;
    }
    auto* mapped = static_cast<uint8_t*>(destination->uploadBuffer->map());
    if (mapped == nullptr) {
        return;
    }
    const uint64_t offset = upload.begin * upload.stride;
    std::memcpy(mapped + offset, static_cast<const uint8_t*>(upload.data) + offset,
                (upload.end - upload.begin) * upload.stride);
    destination->uploadBuffer->unmap();
}

} // namespace Lumo
