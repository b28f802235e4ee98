// Submissions, checked through a fake native queue: waits, executions and signals in order, with
// the counters this back end keeps itself.
#include <gtest/gtest.h>

#include "d3d12_backend.h"
#include "fake_command_list.h"
#include "fake_objects.h"

namespace {

using namespace ostrel;
using Calls = std::vector<std::string>;

// Puts fakes behind the queue, fence and semaphores through their d3d pointers, so that
// submissions are recorded as text. All counters start at 1.
class D3D12QueueTest : public testing::Test {
protected:
    D3D12QueueTest() : queue(nullptr, RenderCommandListType::UNKNOWN) {
        queue.type = RenderCommandListType::DIRECT;
        queue.d3d = &fakeQueue;
        fence.d3d = &fakeFence;
        fence.fenceValue = 1;
        for (int i = 0; i < 2; i++) {
            semaphores[i].d3d = &fakeSemaphores[i];
            semaphores[i].semaphoreValue = 1;
        }
    }
    ~D3D12QueueTest() override {
        // Detaches the fakes before the members are destroyed, so no wrapper still points at one.
        queue.d3d = nullptr;
        fence.d3d = nullptr;
        for (auto& semaphore : semaphores) semaphore.d3d = nullptr;
    }

    // Declared before the wrappers and therefore destroyed after them.
    FakeCommandQueue fakeQueue;
    FakeFence fakeFence, fakeSemaphores[2];
    D3D12CommandQueue queue;
    D3D12CommandFence fence;
    D3D12CommandSemaphore semaphores[2];
};

TEST_F(D3D12QueueTest, AFenceAloneIsStillSignalled) {
    queue.executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, &fence);
    // The fence signals its current value and then advances: 1 goes out, 2 is next.
    EXPECT_EQ(fakeQueue.calls, (Calls{"Signal(f0,1)"}));
    EXPECT_EQ(fakeFence.eventValues, (std::vector<UINT64>{1}));
    EXPECT_EQ(fence.fenceValue, 2u);
    queue.executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, &fence);
    EXPECT_EQ(fakeFence.eventValues, (std::vector<UINT64>{1, 2}));
}

TEST_F(D3D12QueueTest, AWaitUsesTheLastSignalledValue) {
    RenderCommandSemaphore* first = &semaphores[0];
    queue.executeCommandLists(nullptr, 0, nullptr, 0, &first, 1, nullptr);
    queue.executeCommandLists(nullptr, 0, nullptr, 0, &first, 1, nullptr);
    queue.executeCommandLists(nullptr, 0, &first, 1, nullptr, 0, nullptr);
    // A semaphore advances first and then signals, so from 1 it sends 2 and 3. The wait reuses 3
    // and does not advance it.
    EXPECT_EQ(fakeQueue.calls, (Calls{"Signal(f0,2)", "Signal(f0,3)", "Wait(f0,3)"}));
}

TEST_F(D3D12QueueTest, WaitsThenListsThenSignalsThenTheFence) {
    FakeGraphicsCommandList fakeList;
    D3D12CommandList list(&queue, &fakeList);
    const RenderCommandList* lists[] = {&list, &list};
    RenderCommandSemaphore* waits[] = {&semaphores[0]};
    RenderCommandSemaphore* signals[] = {&semaphores[1]};
    queue.executeCommandLists(lists, 2, waits, 1, signals, 1, &fence);
    // Fences are numbered as the queue first meets them: f0 the awaited semaphore, f1 the
    // signalled one, f2 the fence. The two lists go out in a single call.
    EXPECT_EQ(fakeQueue.calls, (Calls{"Wait(f0,1)", "ExecuteCommandLists(2)", "Signal(f1,2)", "Signal(f2,1)"}));
    EXPECT_EQ(fakeQueue.fences[1], &fakeSemaphores[1]);
    EXPECT_EQ(fakeQueue.fences[2], &fakeFence);
}

} // namespace
