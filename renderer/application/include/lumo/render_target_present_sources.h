// The present sources over the shared render targets alone: a visible snapshot shows the colour
// target of its framebuffer (the VI's address, or the slot's alternate address when it names one,
// with the VI's width and pixel size), and a workload's generated frames when they were drawn for
// that framebuffer. The framebuffer operations are the framebuffer manager's, handed in as calls.
// A frame that exists only in RDRAM has no target here and stays black.
#pragma once

#include <functional>

#include "lumo/render_target.h"
#include "lumo/shared_resources.h"
#include "lumo/swap_chain_presenter.h"

namespace Lumo {

class RenderTargetPresentSources final : public PresentSources {
public:
    using Operations = std::function<void(Present& slot, CommandWorker& worker)>;
    using Release = std::function<void(Present& slot)>;

    // `targets` is the shared render-target manager, used under the shared render-target mutex.
    RenderTargetPresentSources(SharedResources& shared, RenderTargetManager& targets, Operations runOperations = {},
                               Release releaseOperations = {});

    void runFramebufferOperations(Present& slot, CommandWorker& worker) override;
    void releaseFramebufferOperations(Present& slot) override;
    PresentSource chooseSource(Present& slot, CommandWorker& worker) override;
    PresentTarget target(const Present& slot, const PresentFrame& frame) override;

    // The framebuffer address a slot shows.
    static uint32_t sourceAddress(const Present& slot);

private:
    SharedResources& shared;
    RenderTargetManager& targets;
    Operations runOperations;
    Release releaseOperations;
};

} // namespace Lumo
