// A named GPU submission context: its own command queue, one command list on it and a fence. The
// texture cache gets a direct and a copy worker; the workload processing records on a third.
#pragma once

#include <memory>
#include <string>

#include "lumo/command_worker.h"
#include "ostrel/render_interface.h"

namespace Lumo {

class RenderWorker final : public CommandWorker {
public:
    // Creates the queue of `commandListType`, its list and the fence. A part the device fails to
    // create stays null; the worker then submits nothing.
    RenderWorker(ostrel::RenderDevice* device, const std::string& name, ostrel::RenderCommandListType commandListType);
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // Submits the command list on the worker's queue, with no semaphores, signalling the fence.
    void execute();
    // Blocks until the fence of the last `execute` is signalled, then resets it. Returns at once
    // when nothing was submitted since the last wait (an unsubmitted fence never signals).
    void wait();

    ostrel::RenderDevice* workerDevice() override { return device; }
    ostrel::RenderCommandList* workerCommandList() override { return commandList.get(); }
    // Nothing is submitted when the list is missing.
    void executeAndWait() override;

    ostrel::RenderDevice* device = nullptr;
    std::string name;
    std::unique_ptr<ostrel::RenderCommandQueue> commandQueue;
    std::unique_ptr<ostrel::RenderCommandList> commandList;
    std::unique_ptr<ostrel::RenderCommandFence> commandFence;

private:
    bool submitted = false;
};

} // namespace Lumo
