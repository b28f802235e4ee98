// The stream threads on the recording device (no queues: nothing decodes), with a file system that
// records and holds reads: last-in-first-out service, counting, and idleness.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

#include "harness/fake_render_device.h"
#include "lumo/render_worker.h"
#include "lumo/texture_cache.h"

namespace {

using namespace Lumo;

// Stands in for a pack on disk. The stream thread calls getSize, which logs the request and can
// hold the thread there, so a test decides what is on the stack before the next request is taken.
class RecordingFileSystem final : public FileSystem {
public:
    FileSystemIterator begin() override { return {}; }
    FileSystemIterator end() override { return {}; }
    bool load(const std::string&, uint8_t*, size_t) override { return true; }
    // The first caller sleeps until a second read arrives or release() is called. Later callers
    // find more than one entry in order and pass at once. Waiting gives the mutex back, so the
    // test can go on using this object.
    uint64_t getSize(const std::string& path) override {
        std::unique_lock lock(mutex);
        order.push_back(path);
        changed.notify_all();
        changed.wait(lock, [&] { return !holdFirst || order.size() > 1 || released; });
        // Paths that begin with "empty" report no bytes.
        return path.rfind("empty", 0) == 0 ? 0 : 16;
    }
    bool exists(const std::string&) override { return true; }
    std::string makeCanonical(const std::string& path) override { return path; }

    // The time limit turns a lost request into a failed check instead of a hanging test.
    bool waitForReads(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return order.size() >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;
    bool holdFirst = true;
    bool released = false;
};

class StreamThreads : public testing::Test {
protected:
    void SetUp() override {
        cache = std::make_unique<TextureCache>(&direct, &copy, 1, nullptr);
        auto fs = std::make_unique<RecordingFileSystem>();
        // The cache takes ownership below; this raw pointer stays usable only as long as the cache
        // keeps the file system.
        files = fs.get();
        cache->textureMap.replacementMap.fileSystems.push_back(std::move(fs));
    }
    void push(const std::string& path) {
        {
            std::lock_guard lock(cache->streamDescStackMutex);
            cache->streamDescStack.push_back({0, path, false});
        }
        cache->streamDescStackChanged.notify_all();
    }
    // The device and workers are declared before the cache, so they are destroyed after it and
    // outlive its threads.
    harness::FakeRenderDevice device;
    RenderWorker direct{&device, "Texture Direct", ostrel::RenderCommandListType::DIRECT};
    RenderWorker copy{&device, "Texture Copy", ostrel::RenderCommandListType::COPY};
    std::unique_ptr<TextureCache> cache;
    RecordingFileSystem* files = nullptr;
};

TEST_F(StreamThreads, OneThreadServesTheLastPushedFirst) {
    push("first.dds");
    ASSERT_TRUE(files->waitForReads(1)); // the thread is busy with the first request
    push("a.dds");
    push("b.dds");
    push("c.dds");
    files->release();
    ASSERT_TRUE(files->waitForReads(4));
    cache->waitForStreamIdle(false);
    // The three later requests were stacked while the thread was held, so they come back in
    // reverse order.
    EXPECT_EQ(files->order, (std::vector<std::string>{"first.dds", "c.dds", "b.dds", "a.dds"}));
    EXPECT_EQ(cache->streamDescStackActiveCount, 0);
}

TEST_F(StreamThreads, EveryRequestIsCountedEvenWithoutBytes) {
    // Set before the first push, while no request exists that could read it.
    files->holdFirst = false;
    push("empty.dds");
    push("full.dds");
    ASSERT_TRUE(files->waitForReads(2));
    cache->waitForStreamIdle(false);
    std::lock_guard lock(cache->streamPerformanceMutex);
    // The empty file counts as a load as well.
    EXPECT_EQ(cache->streamLoadCount, 2u);
}

TEST_F(StreamThreads, ClearingTheStackLeavesTheThreadsIdle) {
    push("held.dds");
    ASSERT_TRUE(files->waitForReads(1));
    push("never.dds");
    {
        std::lock_guard lock(cache->streamDescStackMutex);
        EXPECT_EQ(cache->streamDescStackActiveCount, 1);
    }
    files->release();
    cache->waitForStreamIdle(true);
    EXPECT_EQ(cache->streamDescStackActiveCount, 0);
    // After release() the thread may take the second request before the stack is cleared, so one
    // or two reads are both correct.
    EXPECT_LE(files->order.size(), 2u);
}

TEST(StreamThreadPool, StoppingOneWakesTheOthersWhoWaitAgain) {
    harness::FakeRenderDevice device;
    RenderWorker direct{&device, "Texture Direct", ostrel::RenderCommandListType::DIRECT};
    RenderWorker copy{&device, "Texture Copy", ostrel::RenderCommandListType::COPY};
    TextureCache cache(&direct, &copy, 3, nullptr);
    cache.waitForStreamIdle(false);
    cache.streamThreads.pop_front(); // joins: the stopping thread leaves, the other two wait again
    cache.waitForStreamIdle(false);
    EXPECT_EQ(cache.streamThreads.size(), 2u);
    std::lock_guard lock(cache.streamDescStackMutex);
    // The remaining threads must have left the active count again after being woken.
    EXPECT_EQ(cache.streamDescStackActiveCount, 0);
}

} // namespace
