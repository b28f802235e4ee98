/*
 * Decides which image a present slot shows and hands the present thread its render target. With
 * framebuffer records, chooseSource picks a framebuffer, fills its colour target from a depth
 * target or from the slot's RDRAM copy where needed, and remembers the choice; target then reads
 * that choice, so it must be called after chooseSource for the same slot. Without records, the VI
 * registers or the alternate address alone name the target. Generated frames are used only when
 * they were made for the chosen address.
 */
#include "lumo/render_target_present_sources.h"

#include <algorithm>

namespace Lumo {

namespace {

// A framebuffer the VI showed lately (by the records' address rule, at the width and pixel size
// it was shown with) in the same geometry as `vi`.
bool shownLately(FramebufferManager& records, const Framebuffer& fb, const VIRegisters& vi, const VIHistory& history) {
    for (const VIHistoryEntry& entry : history.entries) {
        // Entries with no width or with a blank screen never showed a framebuffer and cannot vouch
        // for one.
        if (entry.framebufferWidth == 0 || !entry.registers.isVisible()) continue;
        if (records.findDisplayAddress(entry.registers) == fb.address && fb.width == entry.framebufferWidth &&
            fb.siz == entry.registers.framebufferPixelSize() && entry.registers.sameDisplayGeometry(vi)) {
            return true;
        }
    }
    return false;
}

// The slot rewrites the framebuffer at `address` from RDRAM.
bool writesChanges(const Present& slot, uint32_t address) {
    return std::any_of(slot.framebufferOperations.begin(), slot.framebufferOperations.end(),
                       [&](const FramebufferOperation& op) {
                           return op.type == FramebufferOperation::WriteChanges && op.address == address;
                       });
}

} // namespace

// Starts from the framebuffer the VI points at, may replace it with the alternate or a newer one,
// then updates the presented marks in the records. It changes the records, so it is more than a
// lookup.
PresentChoice choosePresentedFramebuffer(FramebufferManager& records, const Present& slot,
                                         const std::vector<uint32_t>& workloadAddresses, uint32_t designatedAddress,
                                         bool skipBuffering, const VIHistory& history) {
    const VIRegisters& vi = slot.viRegisters;
    PresentChoice choice;
    choice.displayAddress = records.findDisplayAddress(vi);
    choice.displaySize = records.findDisplaySize(vi);
    choice.displaySiz = vi.framebufferPixelSize();
    // The offset is measured from the VI's own framebuffer and would be meaningless for an
    // alternate one.
    choice.originLines = slot.useAlternateAddress ? 0 : vi.originLineOffset(choice.displayAddress);
    choice.address = choice.displayAddress;
    choice.width = choice.displaySize.width;
    choice.siz = choice.displaySiz;

    Framebuffer* displayed = records.find(choice.displayAddress);
    // A record of another width or pixel size is not the picture the VI describes. The choice
    // returns with found false but still holds the display address and size, which the RDRAM
    // upload uses.
    if (displayed == nullptr || displayed->width != choice.displaySize.width || displayed->siz != choice.displaySiz)
        return choice;
    choice.found = true;

    Framebuffer* presented = displayed;
    if (slot.useAlternateAddress) {
        // An alternate address without a record leaves the displayed framebuffer in place.
        if (Framebuffer* alternate = records.find(uint32_t(slot.alternateAddress))) presented = alternate;
    } else if (skipBuffering) {
        Framebuffer* latest = nullptr;
        // Skipping the game's buffering means showing a framebuffer the last workload drew before
        // the VI switches to it. Requiring that it was shown lately in the same geometry keeps
        // off-screen images from being picked.
        for (uint32_t address : workloadAddresses) {
            Framebuffer* fb = records.find(address);
            if (fb != nullptr && shownLately(records, *fb, vi, history)) {
                latest = fb;
                break;
            }
        }
        // The designated address is the fallback, with 0 meaning none.
        if (latest == nullptr && designatedAddress != 0) latest = records.find(designatedAddress);
        if (latest != nullptr) presented = latest;
    }

    bool reached = false;
    // With workload addresses A, B and C and B presented, A loses its mark, B gains it and C is
    // left alone. If the presented one is not in the list, every listed framebuffer is cleared and
    // it ends up unmarked as well.
    for (uint32_t address : workloadAddresses) {
        Framebuffer* fb = records.find(address);
        if (fb == nullptr) continue;
        if (fb == presented) {
            reached = true;
            break;
        }
        fb->presented = false;
    }
    // Only the last workload's drawing carries the mark: an older image that kept one would be
    // shown with the generated frames of another.
    presented->presented = reached;

    choice.address = presented->address;
    choice.width = presented->width;
    choice.siz = presented->siz;
    // An image about to be rewritten from RDRAM no longer matches the frames generated from the
    // drawing, so it does not count as latest.
    choice.latest = presented->presented && !writesChanges(slot, presented->address);
    return choice;
}

RenderTargetPresentSources::RenderTargetPresentSources(SharedResources& shared, RenderTargetManager& targets,
                                                       Operations runOperations, Release releaseOperations)
    : shared(shared), targets(targets), runOperations(std::move(runOperations)),
      releaseOperations(std::move(releaseOperations)) {}

// Switches from choosing by address to choosing by records. Only pointers are kept, so both
// objects must outlive their use here.
void RenderTargetPresentSources::chooseByRecords(FramebufferManager& framebufferRecords,
                                                 const ShaderLibrary& shaderLibrary) {
    records = &framebufferRecords;
    library = &shaderLibrary;
}

void RenderTargetPresentSources::runFramebufferOperations(Present& slot, CommandWorker& worker) {
    if (runOperations) runOperations(slot, worker);
}

void RenderTargetPresentSources::releaseFramebufferOperations(Present& slot) {
    if (releaseOperations) releaseOperations(slot);
}

uint32_t RenderTargetPresentSources::sourceAddress(const Present& slot) {
    return slot.useAlternateAddress ? uint32_t(slot.alternateAddress) : slot.viRegisters.framebufferAddress();
}

// Looks only at the first generated target. Callers hold the frame sets' mutex, which guards the
// list.
bool RenderTargetPresentSources::generatedFor(uint32_t address) const {
    return !shared.generatedTargets.empty() && shared.generatedTargets[0] != nullptr &&
           shared.generatedTargets[0]->address == address;
}

PresentSource RenderTargetPresentSources::chooseSource(Present& slot, CommandWorker& worker) {
    PresentSource source;
    source.visible = slot.viRegisters.isVisible();
    if (records == nullptr) {
        // The workload's generated frames belong to the framebuffer they were made for.
        std::lock_guard sets(shared.frameSets.mutex);
        source.generated = generatedFor(sourceAddress(slot));
        return source;
    }
    // Cleared first, so a slot that returns early cannot show the choice of an earlier slot.
    chosenHasSource = false;
    if (!source.visible) return source;

    bool skipBuffering;
    {
        std::lock_guard lock(shared.configurationMutex);
        skipBuffering = shared.enhancementConfiguration.presentationMode ==
                        EnhancementConfiguration::PresentationMode::SkipBuffering;
    }
    chosen = choosePresentedFramebuffer(*records, slot, shared.workloadFramebufferAddresses, shared.designatedAddress,
                                        skipBuffering, viHistory);
    if (chosen.found) copyFromOtherKind(worker);
    // The RDRAM copy is uploaded only when no matching record was found; if that fails too, target
    // returns nothing to draw.
    chosenHasSource = chosen.found || uploadRamFrame(slot, worker);
    // Pushed after the choice, so the choice is made against earlier screens only. Repeats and
    // unchanged registers are left out, which keeps them from pushing older screens out of the
    // history.
    if (!slot.repeat && slot.viRegisters.differs(viHistory.current().registers))
        viHistory.pushVI(slot.viRegisters, chosen.displaySize.width);
    if (chosen.latest) {
        std::lock_guard sets(shared.frameSets.mutex);
        source.generated = generatedFor(chosen.address);
    }
    return source;
}

// Handles a framebuffer that was last drawn as a depth image but is shown as colour: the depth
// target's contents are copied into the colour target of the same address.
void RenderTargetPresentSources::copyFromOtherKind(CommandWorker& worker) {
    const Framebuffer* fb = records->find(chosen.address);
    if (library == nullptr || fb == nullptr || !fb->lastUsedAsOtherKind(RenderTargetKey::Color)) return;
    // Depth images are kept as 16-bit; only a live depth target holds what was drawn.
    RenderTarget* live = targets.findLive({chosen.address, chosen.width, 2, RenderTargetKey::Depth});
    if (live == nullptr) return;
    RenderTarget& depth = *live;
    RenderTarget& color = targets.get({chosen.address, chosen.width, chosen.siz, RenderTargetKey::Color});
    color.resize(worker, depth.width, depth.height);
    if (color.isEmpty()) return;
    // The colour target takes over the depth target's scale and alignment, since the copied pixels
    // were drawn with those.
    color.resolutionScale = depth.resolutionScale;
    color.downsampleMultiplier = depth.downsampleMultiplier;
    color.misalignmentX = depth.misalignmentX;
    color.misalignmentY = depth.misalignmentY;
    color.copyFromTarget(worker, depth, 0, 0, depth.width, depth.height, *library);
}

// Shows a picture the game wrote to RDRAM itself, by turning the slot's copy into a colour target.
// Returns false when there is no row to show or the target cannot be sized.
bool RenderTargetPresentSources::uploadRamFrame(const Present& slot, CommandWorker& worker) {
    const uint32_t width = chosen.displaySize.width, siz = chosen.displaySiz;
    const uint64_t rowBytes = framebufferBytes(width, 1, siz);
    if (library == nullptr || rowBytes == 0) return false;
    // The copy may be shorter than the shown size (the screen update reads only what RDRAM holds).
    const uint32_t rows =
        uint32_t(std::min<uint64_t>(chosen.displaySize.height, slot.ramFramebuffer.size() / rowBytes));
    if (rows == 0) return false;

    ramFramebuffer.address = chosen.displayAddress;
    ramFramebuffer.width = width;
    ramFramebuffer.height = rows;
    ramFramebuffer.siz = siz;
    // Computed in 64 bits and clamped, so an image near the top of the address range cannot wrap
    // to a low end address.
    ramFramebuffer.addressEnd = uint32_t(std::min<uint64_t>(UINT32_MAX, chosen.displayAddress + rowBytes * rows));

    RenderTarget& target = targets.get({chosen.displayAddress, width, siz, RenderTargetKey::Color});
    target.resize(worker, width, rows);
    if (target.isEmpty()) return false;
    // The upload has one texel for each console pixel, so scale, downsampling and misalignment
    // left by earlier drawing are reset.
    target.resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    target.downsampleMultiplier = 1;
    target.misalignmentX = target.misalignmentY = 0;
    ramFramebuffer.changes.reset();
    // Cleared before the copy, so pixels the copy does not write show no remains of an earlier
    // picture.
    target.clearColor(worker);
    TexturePool::PooledTexture* pooled = ramFramebuffer.copyRamToPooledTexture(
        worker, ramTexturePool, RenderTargetKey::Color, 0, slot.ramFramebuffer.data(), rows, *library);
    if (pooled != nullptr && pooled->readSet != nullptr) {
        target.copyFromChanges(worker, pooled->texture.get(), pooled->maskTexture.get(), pooled->readSet->get(), width,
                               rows, 0, *library);
    }
    // The worker's list is run and waited for before the next slot takes a texture again.
    ramTexturePool.releaseAll();
    return true;
}

// A null target in the result means there is nothing to draw for this frame.
PresentTarget RenderTargetPresentSources::target(const Present& slot, const PresentFrame& frame) {
    PresentTarget result;
    const VIRegisters& vi = slot.viRegisters;
    if (records == nullptr) {
        result.originLines = slot.useAlternateAddress ? 0 : vi.originLineOffset(sourceAddress(slot));
    } else {
        result.originLines = chosen.originLines;
    }
    // Generated targets are reused in a ring: with 3 targets, index 4 reads target 1. The lock
    // covers the list while it is read.
    if (frame.generatedTarget >= 0) {
        std::lock_guard sets(shared.frameSets.mutex);
        if (!shared.generatedTargets.empty())
            result.target =
                shared.generatedTargets[size_t(frame.generatedTarget) % shared.generatedTargets.size()].get();
        return result;
    }
    RenderTargetKey key{sourceAddress(slot), vi.WIDTH, vi.framebufferPixelSize(), RenderTargetKey::Color};
    if (records != nullptr) {
        if (!chosenHasSource) return result;
        // The chosen framebuffer may differ from the one the VI names, so its key replaces the one
        // built from the registers.
        key = {chosen.address, chosen.width, chosen.siz, RenderTargetKey::Color};
    }
    RenderTarget& target = targets.get(key);
    if (!target.isEmpty()) result.target = &target;
    return result;
}

} // namespace Lumo
