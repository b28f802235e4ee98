// The workload queue's processor: one output frame of a workload as GPU work on the "Workload
// Graphics" worker. Under the shared render-target mutex it resolves the colour and depth render
// targets of every drawn framebuffer pair at the frame's resolution scale, records the pairs with
// the framebuffer renderer, and submits them between two timestamps whose difference is the
// frame's GPU time. The shared framebuffer manager's part (which framebuffers are displayed, the
// RDRAM and framebuffer operations around a pair) stands behind `WorkloadFramebufferHooks`.
//
// Runs on the workload thread only, apart from construction and destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "lumo/framebuffer_manager.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/render_target.h"
#include "lumo/render_worker.h"
#include "lumo/shader_library.h"
#include "lumo/shared_resources.h"
#include "lumo/state.h"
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
        uint8_t viewUbershaders = 0;
    };

    explicit WorkloadRenderer(const External& external);
    ~WorkloadRenderer() override;
    WorkloadRenderer(const WorkloadRenderer&) = delete;
    WorkloadRenderer& operator=(const WorkloadRenderer&) = delete;

    bool findDisplayedFramebuffer(Workload& workload, const WorkloadInfo& info) override;
    void drawFrame(Workload& workload, const WorkloadInfo& info, const WorkloadDraw& draw) override;
    bool multisampled() const override;
    void ensureGeneratedTargets(uint32_t count) override;
    void idleWork() override;
    // A new sample count: the render targets are rebuilt with it and the framebuffer renderer's
    // dummies follow at its next frame. Called while the workload thread is idle.
    void updateMultisampling(const ostrel::RenderMultisampling& multisampling) override;

    // Clears the framebuffer cache and destroys every render target and generated-frame target;
    // under the shared render-target mutex. Registered as the shared resources' reset when none
    // was.
    void resetRenderTargets();

    const DisplayedFramebuffer& displayedFramebuffer() const { return displayed; }
    // The pairs the last frame drew, in order.
    const std::vector<uint32_t>& drawnPairs() const { return drawn; }
    const ProfilingTimer& cpuTimer() const { return cpuTime; }
    const ProfilingTimer& gpuTimer() const { return gpuTime; }
    double lastGpuMilliseconds() const { return lastGpuTime; }
    // Whether the last frame's timestamps came back (a device without them logs 0).
    bool gpuTimeMeasured() const { return gpuTimeValid; }
    // Frames submitted to the GPU; each logged one GPU time.
    uint64_t submittedFrames() const { return submitted; }

private:
    // Resolves the pair's targets; false when it is not drawn.
    bool prepareFramebufferPair(Workload& workload, uint32_t pairIndex, const WorkloadInfo& info,
                                const RenderParameters& parameters, FramebufferRenderer::DrawParams& params);

    External ext;
    std::unique_ptr<FramebufferRenderer> renderer;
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
