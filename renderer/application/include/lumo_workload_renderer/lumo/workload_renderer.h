// The workload queue's processor: one output frame of a workload as GPU work on the "Workload
// Graphics" worker. Under the shared render-target mutex it resolves the colour and depth render
// targets of every drawn framebuffer pair at the frame's resolution scale, records the pairs with
// the framebuffer renderer, and submits them between two timestamps whose difference is the
// frame's GPU time. The shared framebuffer manager's part (which framebuffers are displayed, the
// RDRAM and framebuffer operations around a pair) stands behind `WorkloadFramebufferHooks`.
//
// With a target rate in force, every game frame is matched against the one before (the two frame
// records of interpolation), and every output frame blends tiles, look-ats, world and
// view-projection transforms between them by its weights through the four upload sets.
//
// Runs on the workload thread only, apart from construction and destruction.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "lumo/framebuffer_manager.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/interpolation_frame.h"
#include "lumo/render_target.h"
#include "lumo/render_worker.h"
#include "lumo/shader_library.h"
#include "lumo/shared_resources.h"
#include "lumo/state.h"
#include "lumo/upload_sets.h"
#include "lumo/workload_queue.h"

namespace Lumo {

class BufferUploader;
class DrawDescriptorSets;
class RasterShaderCache;
class TextureCache;

class WorkloadFramebufferHooks {
public:
    virtual ~WorkloadFramebufferHooks() = default;
    // Whether the screen update marked the framebuffer at `address` as the one the VI shows.
    virtual bool isDisplayed(uint32_t address) = 0;
    // The start of one output frame, after the pairs' targets were resolved.
    virtual void beginFrame(Workload& workload, CommandWorker& worker) {
        (void)workload;
        (void)worker;
    }
    // Records the pair's RDRAM and framebuffer operations before and after its draw.
    virtual void recordPairStart(Workload& workload, uint32_t pairIndex, CommandWorker& worker) {
        (void)workload;
        (void)pairIndex;
        (void)worker;
    }
    virtual void recordPairEnd(Workload& workload, uint32_t pairIndex, CommandWorker& worker) {
        (void)workload;
        (void)pairIndex;
        (void)worker;
    }
};

// The framebuffer a workload displays, found among its pairs.
struct DisplayedFramebuffer {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t pairIndex = 0;
    bool valid = false;
};

// The size a pair's render targets get: the frame's scale, halved (each component and the
// downsample multiplier at least 1) when the pair is a high-resolution image, at least 1.5 times the
// workload's output height (360 lines without one), at a vertical scale of 2 or more.
struct PairScale {
    float2 scale{1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
};
PairScale pairResolutionScale(uint32_t pairHeight, uint32_t outputHeight, const float2& scale,
                              uint32_t downsampleMultiplier);

class WorkloadRenderer final : public WorkloadProcessor {
public:
    struct External {
        RenderWorker* worker = nullptr; // "Workload Graphics"
        const ShaderLibrary* shaderLibrary = nullptr;
        SharedResources* sharedResources = nullptr;
        // The shared targets and framebuffers, used under the shared render-target mutex.
        RenderTargetManager* renderTargets = nullptr;
        RenderFramebufferCache* framebufferCache = nullptr;
        // The tile copies the frame's tiles sample.
        FramebufferManager* framebufferManager = nullptr;
        // Null: the frame samples no cached textures.
        TextureCache* textureCache = nullptr;
        RasterShaderCache* rasterShaderCache = nullptr;
        DrawDescriptorSets* drawDescriptorSets = nullptr;
        WorkloadFramebufferHooks* hooks = nullptr;
        // The uploaders whose copies the frame records before its pairs.
        std::vector<BufferUploader*> uploaders;
        // Makes the uploaders of the four upload sets and of the matched velocities; null: a
        // BufferUploader on the worker's device. Copies are recorded for real BufferUploaders.
        std::function<std::unique_ptr<BufferUploaderInterface>()> createUploader;
    };

    // What the matching of the workload taken last reported.
    struct MatchResult {
        bool matched = false;            // the frame records were matched (a target rate in force)
        bool velocitiesUploaded = false; // velocity arrays went to the velocity uploader
        bool tilesChanged = false;
        bool lookAtsChanged = false;
    };

    explicit WorkloadRenderer(const External& external);
    ~WorkloadRenderer() override;
    WorkloadRenderer(const WorkloadRenderer&) = delete;
    WorkloadRenderer& operator=(const WorkloadRenderer&) = delete;

    // Chooses the frame records (a paused workload still listed by the current one keeps both and
    // is matched again), sets the current one from the workload and, with a target rate, matches
    // it against the previous one, timed by the matching timer.
    void beginWorkload(std::span<Workload> ring, uint32_t index, const WorkloadInfo& info,
                       const RenderParameters& parameters) override;
    bool findDisplayedFramebuffer(Workload& workload, const WorkloadInfo& info) override;
    void drawFrame(Workload& workload, const WorkloadInfo& info, const WorkloadDraw& draw) override;
    bool multisampled() const override;
    void ensureGeneratedTargets(uint32_t count) override;
    void idleWork() override;
    // A new sample count: the render targets are rebuilt with it and the framebuffer renderer's
    // dummies follow at its next frame. Called while the workload thread is idle.
    void updateMultisampling(const ostrel::RenderMultisampling& multisampling) override;
    WorkloadProcessorTimers timers() const override { return {&cpuTime, &gpuTime, &matchingTime}; }

    // Clears the framebuffer cache and destroys every render target and generated-frame target;
    // under the shared render-target mutex. Registered as the shared resources' reset when none
    // was.
    void resetRenderTargets();

    const DisplayedFramebuffer& displayedFramebuffer() const { return displayed; }
    // The pairs the last frame drew, in order.
    const std::vector<uint32_t>& drawnPairs() const { return drawn; }
    // What the last frame recorded: its frame parameters and draw instances.
    const FramebufferRenderer& framebufferRenderer() const { return *renderer; }
    const ProfilingTimer& cpuTimer() const { return cpuTime; }
    const ProfilingTimer& matchingTimer() const { return matchingTime; }
    const InterpolationFrame& currentFrameRecord() const { return frames[currentFrame]; }
    const InterpolationFrame& previousFrameRecord() const { return frames[currentFrame ^ 1u]; }
    const MatchResult& lastMatch() const { return match; }
    // The upload set of `kind` and the uploader matching hands the velocities to.
    const UploadSet& uploadSet(UploadSet::Kind kind) const { return sets[kind - 1]; }
    BufferUploaderInterface* velocityUploader() const { return velocities.get(); }
    // The upload sets the last frame submitted, in order (kinds).
    const std::vector<UploadSet::Kind>& submittedSets() const { return submittedKinds; }
    const ProfilingTimer& gpuTimer() const { return gpuTime; }
    double lastGpuMilliseconds() const { return lastGpuTime; }
    // Whether the last frame's timestamps came back (a device without them logs 0).
    bool gpuTimeMeasured() const { return gpuTimeValid; }
    // Frames submitted to the GPU; each logged one GPU time.
    uint64_t submittedFrames() const { return submitted; }

private:
    // Resolves the pair's targets; false when it is not drawn.
    bool prepareFramebufferPair(Workload& workload, uint32_t pairIndex, const WorkloadInfo& info,
                                const WorkloadDraw& draw, const RenderParameters& parameters,
                                FramebufferRenderer::DrawParams& params);
    // Records the images a drawn pair wrote in the shared framebuffer records the present thread
    // chooses from.
    void registerDrawnPair(const FramebufferPair& pair);
    // Records the conversions of the workload's RAM write-backs from the targets it drew, for the
    // frame state's framebuffer records, and empties the list.
    void recordRamWriteBacks(Workload& workload);

    // The frame's upload sets (before the frame starts on the framebuffer manager); adds the real
    // uploaders it submitted to `frameUploaders`.
    void prepareUploadSets(Workload& workload, const WorkloadDraw& draw, const RenderParameters& parameters);
    void addFrameUploader(BufferUploaderInterface* uploader);

    External ext;
    std::unique_ptr<FramebufferRenderer> renderer;
    std::array<UploadSet, 4> sets{UploadSet(UploadSet::Tiles), UploadSet(UploadSet::LookAts),
                                  UploadSet(UploadSet::WorldTransforms), UploadSet(UploadSet::ViewProjTransforms)};
    std::unique_ptr<BufferUploaderInterface> velocities;
    InterpolationFrame frames[2];
    uint32_t currentFrame = 1;
    std::span<Workload> ring;
    MatchResult match;
    ProfilingTimer matchingTime;
    std::vector<UploadSet::Kind> submittedKinds;
    std::vector<BufferUploader*> frameUploaders;
    // The raw view-projections, when the frame needs no prepared ones.
    std::vector<BufferUpload> rawViewProjUploads;
    std::unique_ptr<ostrel::RenderQueryPool> queryPool;
    DisplayedFramebuffer displayed;
    std::set<uint32_t> seenAddresses;
    std::vector<uint32_t> candidates;
    std::vector<uint32_t> drawn;
    ProfilingTimer cpuTime;
    ProfilingTimer gpuTime;
    double lastGpuTime = 0.0;
    bool gpuTimeValid = false;
    uint64_t submitted = 0;
    uint64_t frameIndex = 0;
    bool registeredReset = false;
};

} // namespace Lumo
