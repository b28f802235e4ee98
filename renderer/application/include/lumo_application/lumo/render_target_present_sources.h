// The present sources over the shared render targets. With the shared framebuffer records (what
// the workload thread drew, `SharedResources::framebufferManager`), a visible snapshot shows:
// - the framebuffer the VI shows, when a record of it exists at the VI's width and pixel size, or
//   the one at the slot's alternate address when it names one;
// - in Skip Buffering mode, the most recent framebuffer of the last workload that the VI showed
//   lately with the same geometry (so a double-buffered game is shown a buffer earlier), else the
//   workload's own displayed framebuffer;
// - a frame that exists only in RDRAM (no record of the displayed framebuffer) uploaded from the
//   bytes the screen update copied into the slot, at scale 1.
// The image drawn by the last workload carries a presented mark: it alone is shown with the
// workload's generated frames, and a set of several frames is shown once.
// Without the records, the VI's address (or the alternate one) names the target, with the VI's
// width and pixel size, and nothing is uploaded.
// The framebuffer operations are the framebuffer manager's, handed in as calls.
#pragma once

#include <functional>
#include <vector>

#include "lumo/framebuffer.h"
#include "lumo/framebuffer_manager.h"
#include "lumo/render_target.h"
#include "lumo/shared_resources.h"
#include "lumo/swap_chain_presenter.h"
#include "lumo/texture_pool.h"
#include "lumo/vi_registers.h"

namespace Lumo {

// What a visible snapshot shows.
struct PresentChoice {
    // The framebuffer the VI shows, by the records' address rule, with its shown size.
    uint32_t displayAddress = 0;
    VISize displaySize;
    uint32_t displaySiz = 0;
    // A record of the displayed framebuffer exists at the shown width and pixel size; without one
    // the frame exists only in RDRAM.
    bool found = false;
    // The render target shown (colour): address, width and pixel size.
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    // The image is the last workload's drawing, not rewritten from RDRAM since: the workload's
    // generated frames stand for it.
    bool latest = false;
    // Lines between the displayed framebuffer's start and the VI's origin (0 with the alternate
    // address).
    uint32_t originLines = 0;
};

// Chooses what `slot` shows from `records`, and moves their presented marks: walking
// `workloadAddresses` (the last workload's presentable framebuffers, its last pair first), every
// record before the one shown loses its mark and the one shown gets it. `history` holds the
// snapshots shown before this one; `designatedAddress` is the framebuffer the last workload
// displays (0: none).
PresentChoice choosePresentedFramebuffer(FramebufferManager& records, const Present& slot,
                                         const std::vector<uint32_t>& workloadAddresses, uint32_t designatedAddress,
                                         bool skipBuffering, const VIHistory& history);

class RenderTargetPresentSources final : public PresentSources {
public:
    using Operations = std::function<void(Present& slot, CommandWorker& worker)>;
    using Release = std::function<void(Present& slot)>;

    // `targets` is the shared render-target manager, used under the shared render-target mutex.
    RenderTargetPresentSources(SharedResources& shared, RenderTargetManager& targets, Operations runOperations = {},
                               Release releaseOperations = {});

    // Chooses by the shared framebuffer records (under the shared render-target mutex); RAM-only
    // frames are uploaded with `library`'s pipelines.
    void chooseByRecords(FramebufferManager& records, const ShaderLibrary& library);

    void runFramebufferOperations(Present& slot, CommandWorker& worker) override;
    void releaseFramebufferOperations(Present& slot) override;
    PresentSource chooseSource(Present& slot, CommandWorker& worker) override;
    PresentTarget target(const Present& slot, const PresentFrame& frame) override;

    // The framebuffer address a slot shows without the records.
    static uint32_t sourceAddress(const Present& slot);

    // The snapshots shown so far (repeats are not pushed again).
    const VIHistory& history() const { return viHistory; }
    // What the last visible slot showed.
    const PresentChoice& lastChoice() const { return chosen; }

private:
    // The slot's RDRAM copy into the target of the displayed framebuffer, cleared first; false
    // when there was nothing to show.
    bool uploadRamFrame(const Present& slot, CommandWorker& worker);
    // The chosen image was last drawn as depth: its depth target's contents go into its colour
    // target, converted as the console would read the same bits.
    void copyFromOtherKind(CommandWorker& worker);
    // The workload's generated frames were drawn for `address`. Under the frame sets' mutex.
    bool generatedFor(uint32_t address) const;

    SharedResources& shared;
    RenderTargetManager& targets;
    Operations runOperations;
    Release releaseOperations;
    FramebufferManager* records = nullptr;
    const ShaderLibrary* library = nullptr;
    VIHistory viHistory;
    // The record RAM-only frames are uploaded through, and the textures of those uploads.
    Framebuffer ramFramebuffer;
    TexturePool ramTexturePool;
    PresentChoice chosen;
    // The choice names a target to draw (false: the image stays black).
    bool chosenHasSource = false;
};

} // namespace Lumo
