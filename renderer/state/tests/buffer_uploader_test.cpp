// The buffer uploader on the recording device: destinations grow by the shared rule, the copy
// happens on the uploader's named thread, and wait returns only once the bytes are in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <thread>

#include "harness/fake_render_device.h"
#include "lumo/buffer_uploader.h"
#include "lumo/render_worker.h"
#include "lumo/thread_helpers.h"
#include "platform/threads.h"

namespace {

using namespace Lumo;

// Values count up from first and wrap after 255, so with first 7 the byte at index 249 is 0.
// Neighbouring bytes differ, which shows up a copy at the wrong offset.
std::vector<uint8_t> bytes(size_t count, uint8_t first) {
    std::vector<uint8_t> data(count);
    std::iota(data.begin(), data.end(), first);
    return data;
}

// The record points at data and destination without owning them. Both must outlive the wait that
// follows the submit.
BufferUpload upload(const std::vector<uint8_t>& data, uint64_t begin, uint64_t end, uint64_t stride,
                    UploadDestination& destination) {
    BufferUpload u;
    u.data = data.data();
    u.begin = begin;
    u.end = end;
    u.stride = stride;
    u.flags = ostrel::RenderBufferFlag::STORAGE;
    u.formats = {ostrel::RenderFormat::R32_UINT};
    u.destination = &destination;
    return u;
}

// The cast holds only for buffers made by FakeRenderDevice, and the reference is valid until the
// destination is recreated.
const std::vector<uint8_t>& uploadMemory(const UploadDestination& destination) {
    return static_cast<const harness::FakeBuffer*>(destination.uploadBuffer.get())->memory;
}

TEST(BufferUploader, GrowsDestinationsByTheSharedRuleAndCopiesBeforeWaitReturns) {
    harness::FakeRenderDevice device;
    BufferUploader uploader(&device);
    struct Case {
        uint64_t elements;
        uint64_t stride;
        uint64_t size;
    };
    // 3 × 160 < 514 gives the smallest size; 3 × 400 / 2 = 600 rounds up to 768.
    for (const Case& c : {Case{10, 16, 256}, Case{25, 16, 768}, Case{171, 1, 256}, Case{172, 1, 512}}) {
        // Each case starts from an empty destination; a kept one could already be big enough and
        // would hide the rule.
        UploadDestination destination;
        const std::vector<uint8_t> data = bytes(c.elements * c.stride, 7);
        uploader.submit(&device, {upload(data, 0, c.elements, c.stride, destination)});
        // data and destination end with this loop pass, so the copy has to be finished before
        // then.
        uploader.wait();
        EXPECT_EQ(destination.allocatedSize, c.size) << c.elements << " x " << c.stride;
        ASSERT_NE(destination.uploadBuffer, nullptr);
        // The GPU side of the pair is created last, so back() is the buffer that carries the
        // requested flags.
        EXPECT_EQ(device.bufferCreations.back().size, c.size);
        EXPECT_EQ(device.bufferCreations.back().flags, ostrel::RenderBufferFlag::STORAGE);
        ASSERT_EQ(destination.views.size(), 1u);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), uploadMemory(destination).begin()));
    }
}

TEST(BufferUploader, KeepsABigEnoughDestinationAndCopiesOnlyTheDirtyRange) {
    harness::FakeRenderDevice device;
    BufferUploader uploader(&device);
    UploadDestination destination;
    const std::vector<uint8_t> first = bytes(64, 0);
    // 64 bytes get the smallest buffer of 256, which leaves room for the second submit to reuse
    // it.
    uploader.submit(&device, {upload(first, 0, 16, 4, destination)});
    uploader.wait();
    const ostrel::RenderBuffer* buffer = destination.buffer.get();
    const uint64_t generation = destination.generation;

    std::vector<uint8_t> second(64, 0xEE);
    // Elements 4 to 8 of 4 bytes are bytes 16 to 32. The second array differs from the first
    // throughout, so a copy that strays outside the range is caught by the loop below.
    uploader.submit(&device, {upload(second, 4, 8, 4, destination)});
    uploader.wait();
    EXPECT_EQ(destination.buffer.get(), buffer);
    EXPECT_EQ(destination.generation, generation);
    const std::vector<uint8_t>& memory = uploadMemory(destination);
    for (size_t i = 0; i < 64; i++) {
        EXPECT_EQ(memory[i], i >= 16 && i < 32 ? 0xEE : first[i]) << i;
    }

    // Growing recreates both buffers with a new generation and uploads the whole array.
    const std::vector<uint8_t> third = bytes(400, 3);
    // The range names only the last ten elements, but new buffers hold nothing, so the copy has to
    // start at element 0.
    uploader.submit(&device, {upload(third, 90, 100, 4, destination)});
    uploader.wait();
    EXPECT_NE(destination.generation, generation);
    EXPECT_EQ(destination.allocatedSize, 768u);
    EXPECT_TRUE(std::equal(third.begin(), third.end(), uploadMemory(destination).begin()));
}

TEST(BufferUploader, CopiesOnItsOwnNamedThreadAndWaitsWithNothingSubmitted) {
    harness::FakeRenderDevice device;
    auto uploader = std::make_unique<BufferUploader>(&device);
    uploader->wait(); // nothing submitted: returns at once
    bool named = false;
    // The thread may not have set its name yet when the constructor returns, so this polls for up
    // to 200 times 5 ms, about a second, and stops at the first match.
    for (int i = 0; i < 200 && !named; i++) {
        for (const auto& [tid, name] : platform::named_threads()) named = named || name == "Lumo Buffer";
        if (!named) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(named);
    // Many submissions back to back never lose one, and the destructor joins cleanly after them.
    UploadDestination destination;
    for (uint8_t round = 0; round < 50; round++) {
        const std::vector<uint8_t> data(32, round);
        uploader->submit(&device, {upload(data, 0, 8, 4, destination)});
        // Waiting in each round is required, since data is destroyed at the end of the pass. The
        // destination keeps its 256 bytes, so the rounds reuse one buffer.
        uploader->wait();
        EXPECT_EQ(uploadMemory(destination)[31], round);
    }
    // Destroys the uploader while destination and device are still alive. Left to scope exit,
    // destination would go first, as it was declared later.
    uploader.reset();
}

TEST(BufferUploader, RecordsNothingWithoutACommandList) {
    harness::FakeRenderDevice device;
    BufferUploader uploader(&device);
    // The recording device makes no queues, so the worker has no list; recording is then a no-op.
    RenderWorker worker(&device, "Texture Copy", ostrel::RenderCommandListType::COPY);
    EXPECT_EQ(worker.commandList, nullptr);
    UploadDestination destination;
    const std::vector<uint8_t> data = bytes(16, 0);
    // A finished submit comes first so that there is an upload the recording calls could act on.
    uploader.submit(&device, {upload(data, 0, 4, 4, destination)});
    uploader.wait();
    uploader.recordBarriersBeforeCopy(&worker);
    uploader.recordCopies(&worker);
    uploader.recordBarriersAfterCopy(&worker);
    // execute and wait must also return on a worker that has no command list.
    worker.execute();
    worker.wait();
    EXPECT_EQ(worker.name, "Texture Copy");
}

// Levels 0 to 5 run from the lowest priority to the highest, as a larger nice value means less
// processor time. Levels beyond the table, such as 6 and 100, fall back to 0.
TEST(ThreadHelpers, PriorityLevelsMapToHostNiceValues) {
    const std::vector<std::pair<uint32_t, int>> table = {{0, 19}, {1, 15},  {2, 5}, {3, 0},
                                                         {4, -5}, {5, -10}, {6, 0}, {100, 0}};
    for (const auto& [level, nice] : table) EXPECT_EQ(threadPriorityNice(level), nice) << level;
}

TEST(ThreadHelpers, NamesAndLowersTheCallingThreadOnly) {
    std::string name;
    bool lowered = false;
    // A thread of its own takes the name and the low priority, so the test runner's thread keeps
    // both. join makes the two captured results ready to read.
    std::thread([&] {
        // The two accented letters take two bytes each in UTF-8, so the name is 23 bytes long and
        // must come back whole.
        setCurrentThreadName("Lumo Workload ünïcode");
        name = platform::current_thread_name();
        lowered = setCurrentThreadPriority(0);
    }).join();
    EXPECT_EQ(name, "Lumo Workload ünïcode");
    EXPECT_TRUE(lowered);
}

} // namespace
