// The render workers and the uploader's recorded copies on lavapipe, under the validation layers:
// the bytes a submission names reach the destination buffer, and a worker runs round after round
// on one fence because its wait resets it.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "lumo/buffer_uploader.h"
#include "lumo/render_worker.h"
#include "vulkan_test_support.h"

namespace {

using namespace Lumo;

class WorkerOnLavapipe : public ostrel::vktest::VulkanDeviceSuite {};

TEST_F(WorkerOnLavapipe, UploadedRangesReachTheDestinationRoundAfterRound) {
    ostrel::RenderDevice& d = *device();
    BufferUploader uploader(&d);
    for (const auto& [name, type] : {std::pair{"Texture Copy", ostrel::RenderCommandListType::COPY},
                                     std::pair{"Texture Direct", ostrel::RenderCommandListType::DIRECT}}) {
        RenderWorker worker(&d, name, type);
        ASSERT_NE(worker.commandList, nullptr) << name;
        auto readback = ostrel::vktest::makeBuffer(d, 1024, ostrel::RenderHeapType::READBACK, 0);
        UploadDestination destination;
        std::vector<uint32_t> values(100);
        std::iota(values.begin(), values.end(), 1000u);
        // The first round uploads everything, the second only elements [10, 20) changed since.
        for (int round = 0; round < 2; round++) {
            BufferUpload upload;
            upload.data = values.data();
            upload.begin = round == 0 ? 0 : 10;
            upload.end = round == 0 ? 100 : 20;
            upload.stride = 4;
            upload.flags = ostrel::RenderBufferFlag::STORAGE;
            upload.destination = &destination;
            uploader.submit(&d, {upload});
            uploader.wait();

            worker.commandList->begin();
            uploader.recordBarriersBeforeCopy(&worker);
            uploader.recordCopies(&worker);
            uploader.recordBarriersAfterCopy(&worker);
            ostrel::RenderBufferBarrier toCopy{destination.buffer.get(), ostrel::RenderBufferAccess::READ};
            worker.commandList->barriers(ostrel::RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
            worker.commandList->copyBufferRegion({readback.get(), 0}, {destination.buffer.get(), 0}, 400);
            worker.commandList->end();
            worker.execute();
            worker.wait();

            const auto* out = static_cast<const uint32_t*>(readback->map());
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::vector<uint32_t>(out, out + 100), values) << name << " round " << round;
            readback->unmap();
            for (uint32_t i = 10; i < 20; i++) values[i] = 5000 + i;
        }
        worker.wait(); // nothing submitted since: returns at once
    }
}

} // namespace
