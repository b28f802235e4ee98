/*
 * Records the uploads and device of each submission and, when asked, carries the uploads out at
 * once.
 */
#include "harness/fake_buffer_uploader.h"

namespace harness {

void FakeBufferUploader::submit(ostrel::RenderDevice* device, const std::vector<Lumo::BufferUpload>& uploads) {
    submissions.push_back(uploads);
    devices.push_back(device);
    // Destinations are prepared in the stored copy, as the caller's list is const.
    std::vector<Lumo::BufferUpload>& held = submissions.back();
    if (device != nullptr && prepareDestinations) {
        Lumo::prepareUploadDestinations(*device, held);
        for (const Lumo::BufferUpload& upload : held) Lumo::copyUploadData(upload);
    }
}

} // namespace harness
