// What the frame state's GPU work needs of a render worker: a device, the command list being
// recorded, and a way to run what has been recorded so far and wait for it. The render workers of
// the application implement it; tests supply their own.
#pragma once

#include "ostrel/render_interface.h"

namespace Lumo {

class CommandWorker {
public:
    virtual ~CommandWorker() = default;
    virtual ostrel::RenderDevice* workerDevice() = 0;
    // Null when the worker could not create its list.
    virtual ostrel::RenderCommandList* workerCommandList() = 0;
    // Ends the command list, submits it, waits for the GPU and begins the list again.
    virtual void executeAndWait() = 0;
};

} // namespace Lumo
