#include "lumo/render_target_present_sources.h"

namespace Lumo {

RenderTargetPresentSources::RenderTargetPresentSources(SharedResources& shared, RenderTargetManager& targets,
                                                       Operations runOperations, Release releaseOperations)
    : shared(shared), targets(targets), runOperations(std::move(runOperations)),
      releaseOperations(std::move(releaseOperations)) {}

void RenderTargetPresentSources::runFramebufferOperations(Present& slot, CommandWorker& worker) {
    if (runOperations) runOperations(slot, worker);
}

void RenderTargetPresentSources::releaseFramebufferOperations(Present& slot) {
    if (releaseOperations) releaseOperations(slot);
}

uint32_t RenderTargetPresentSources::sourceAddress(const Present& slot) {
    return slot.useAlternateAddress ? uint32_t(slot.alternateAddress) : slot.viRegisters.framebufferAddress();
}

PresentSource RenderTargetPresentSources::chooseSource(Present& slot, CommandWorker& worker) {
    (void)worker;
    PresentSource source;
    source.visible = slot.viRegisters.isVisible();
    const uint32_t address = sourceAddress(slot);
    // The workload's generated frames belong to the framebuffer they were made for.
    std::lock_guard sets(shared.frameSets.mutex);
    source.generated = !shared.generatedTargets.empty() && shared.generatedTargets[0] != nullptr &&
                       shared.generatedTargets[0]->address == address;
    return source;
}

PresentTarget RenderTargetPresentSources::target(const Present& slot, const PresentFrame& frame) {
    PresentTarget result;
    const VIRegisters& vi = slot.viRegisters;
    const uint32_t address = sourceAddress(slot);
    result.originLines = slot.useAlternateAddress ? 0 : vi.originLineOffset(address);
    if (frame.generatedTarget >= 0) {
        std::lock_guard sets(shared.frameSets.mutex);
        if (!shared.generatedTargets.empty())
            result.target =
                shared.generatedTargets[size_t(frame.generatedTarget) % shared.generatedTargets.size()].get();
        return result;
    }
    RenderTarget& target = targets.get({address, vi.WIDTH, vi.framebufferPixelSize(), RenderTargetKey::Color});
    if (!target.isEmpty()) result.target = &target;
    return result;
}

} // namespace Lumo
