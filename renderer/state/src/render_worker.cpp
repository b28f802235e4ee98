/*
 * Records, submits and waits for GPU work with one queue, list and fence. A wait blocks only when
 * a submission is outstanding, and if any of the three objects is null nothing is submitted.
 */
#include "lumo/render_worker.h"

namespace Lumo {

RenderWorker::RenderWorker(ostrel::RenderDevice* device, const std::string& name,
                           ostrel::RenderCommandListType commandListType)
    : device(device), name(name) {
    if (device == nullptr) {
        return;
    }
    commandQueue = device->createCommandQueue(commandListType);
    if (commandQueue != nullptr) {
        commandList = commandQueue->createCommandList();
    }
    commandFence = device->createCommandFence();
}

void RenderWorker::execute() {
    if (commandQueue == nullptr || commandList == nullptr || commandFence == nullptr) {
        return;
    }
    const ostrel::RenderCommandList* lists[] = {commandList.get()};
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
    submitted = true;
}

void RenderWorker::wait() {
    if (!submitted) {
        return;
    }
    commandQueue->waitForCommandFence(commandFence.get());
    submitted = false;
}

void RenderWorker::executeAndWait() {
    if (commandList == nullptr) {
        return;
    }
    // The list must already be open here. It is reopened only after the fence wait, because the
    // GPU may still be reading it until then.
    commandList->end();
    execute();
    wait();
    commandList->begin();
}

} // namespace Lumo
