#pragma once
// A buffer uploader that keeps a copy of every list submitted to it. With a device it also does
// what the real uploader does with the list, on the calling thread: prepares the destinations (the
// submitting half) and copies each dirty range into its upload buffer (the thread's half).

#include <cstdint>
#include <vector>

#include "lumo/buffer_upload.h"

namespace harness {

class FakeBufferUploader final : public Lumo::BufferUploaderInterface {
public:
    void submit(ostrel::RenderDevice* device, const std::vector<Lumo::BufferUpload>& uploads) override;
    void wait() override { waits++; }

    // The lists as the uploader holds them after the submission (prepared: begins reset where
    // destinations were recreated).
    std::vector<std::vector<Lumo::BufferUpload>> submissions;
    std::vector<ostrel::RenderDevice*> devices;
    bool prepareDestinations = true;
    uint32_t waits = 0;
};

} // namespace harness
