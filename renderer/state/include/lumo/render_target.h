// Render targets: the GPU image behind one console framebuffer address, a colour or a depth
// texture at the output resolution (with a resolved copy when multisampled and a downsampled copy
// for presentation), the change textures that RDRAM contents are written into before they are
// drawn over the target, and the manager that owns the targets by key and keeps released ones
// for a while. The framebuffer cache keeps the RHI framebuffers built over pairs of targets.
// Nothing here is locked: each manager and cache is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "lumo/command_worker.h"
#include "lumo/descriptor_sets.h"
#include "lumo/math_types.h"
#include "lumo/shader_library.h"
#include "ostrel/render_interface.h"

namespace Lumo {

// The largest side of a target when the device reports no limit.
constexpr uint32_t DefaultMaxTextureSize = 16384;

// One sample without sample-location support; otherwise `sampleCount` samples at the fixed
// locations for 2, 4 and 8 samples.
ostrel::RenderMultisampling createMultisampling(uint32_t sampleCount, bool sampleLocationsSupported);

// A 2D texture of one mip level and one layer, and its 2D view of that level.
std::unique_ptr<ostrel::RenderTexture> createTexture2D(ostrel::RenderDevice& device, uint32_t width, uint32_t height,
                                                       ostrel::RenderFormat format,
                                                       const ostrel::RenderMultisampling& multisampling,
                                                       ostrel::RenderTextureFlags flags,
                                                       const ostrel::RenderClearValue* clearValue = nullptr);
std::unique_ptr<ostrel::RenderTextureView> createTextureView2D(ostrel::RenderTexture& texture,
                                                               ostrel::RenderFormat format);

struct RenderTargetKey {
    enum Kind : uint32_t { Color = 1, Depth = 2 };
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t kind = Color;

    // XXH3-64 of the four fields.
    uint64_t hash() const;
};
static_assert(sizeof(RenderTargetKey) == 16);

// The size of a `width` x `height` image at `scale`, each side clamped to [1, maxSize], and the
// horizontal misalignment of the scaled image against the vertical scale's pixel grid.
void computeScaledSize(uint32_t width, uint32_t height, const float2& scale, uint32_t& outWidth, uint32_t& outHeight,
                       uint32_t& outMisalignment, uint32_t maxSize = DefaultMaxTextureSize);
// The scale whose x gives an even scaled width for `width`; y, z and w are kept.
float4 computeEvenScale(uint32_t width, const float4& scale, uint32_t maxSize = DefaultMaxTextureSize);

// Creates the two change textures of a `width` x `height` image (the pixels in `format`, the
// changed mask in R8_UINT), bound in a set for the draw and a set for the compute passes that
// write them. The pixel texture sits in both the colour and the depth slots.
void createChangeTextures(ostrel::RenderDevice& device, uint32_t width, uint32_t height, ostrel::RenderFormat format,
                          std::unique_ptr<ostrel::RenderTexture>& texture,
                          std::unique_ptr<ostrel::RenderTexture>& maskTexture,
                          std::unique_ptr<FramebufferChangesDrawDescriptorSet>& readSet,
                          std::unique_ptr<FramebufferChangesOutputDescriptorSet>& writeSet);

class RenderTarget {
public:
    RenderTarget(uint32_t address, uint32_t kind, const ostrel::RenderMultisampling& multisampling, bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    static ostrel::RenderFormat colorBufferFormat(bool usesHDR);
    static ostrel::RenderFormat depthBufferFormat();

    // Grows the target to at least `width` x `height` (never smaller); true when it was rebuilt.
    // A failed creation leaves the target empty.
    bool resize(CommandWorker& worker, uint32_t width, uint32_t height);
    void clearColor(CommandWorker& worker);
    void clearDepth(CommandWorker& worker);
    // Copies a rectangle of `source` into the same place of this target, converting between
    // colour and depth through the copy pipelines when the formats differ.
    void copyFromTarget(CommandWorker& worker, RenderTarget& source, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height, const ShaderLibrary& library);
    // Draws `width` x `height` pixels of change textures over rows [rowStart, rowStart + height)
    // of the console image, at the target's resolution scale. Pixels whose mask is 0 are kept.
    void copyFromChanges(CommandWorker& worker, ostrel::RenderTexture* changes, ostrel::RenderTexture* changesMask,
                         ostrel::RenderDescriptorSet* changesReadSet, uint32_t width, uint32_t height,
                         uint32_t rowStart, const ShaderLibrary& library);
    // The same from the target's own change textures.
    void copyFromOwnChanges(CommandWorker& worker, uint32_t width, uint32_t height, uint32_t rowStart,
                            const ShaderLibrary& library);
    void resolveTarget(CommandWorker& worker);
    // Box-filters the sampling texture by `multiplier` into `downsampledTexture`.
    void downsampleTarget(CommandWorker& worker, uint32_t multiplier, const ShaderLibrary& library);

    // The change textures of a `width` x `height` console image, grown when smaller; false when
    // the device failed to create them.
    bool ensureChangeTextures(ostrel::RenderDevice& device, uint32_t width, uint32_t height);

    ostrel::RenderTexture* getShaderTexture() const {
        return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
    }
    ostrel::RenderTextureView* getShaderTextureView() const {
        return resolvedTexture != nullptr ? resolvedTextureView.get() : textureView.get();
    }
    ostrel::RenderTexture* samplingTexture() const { return getShaderTexture(); }
    ostrel::RenderTextureView* samplingTextureView() const { return getShaderTextureView(); }
    bool isEmpty() const { return texture == nullptr; }
    bool isMultisampled() const { return multisampling.sampleCount > 1; }
    void markModified() { modified = true; }

    std::unique_ptr<ostrel::RenderTexture> texture;
    std::unique_ptr<ostrel::RenderTexture> resolvedTexture;
    std::unique_ptr<ostrel::RenderTextureView> textureView;
    std::unique_ptr<ostrel::RenderTextureView> resolvedTextureView;
    std::unique_ptr<ostrel::RenderTexture> dummyTexture;       // the colour beside a depth draw
    std::unique_ptr<ostrel::RenderTexture> downsampledTexture; // the present path's copy
    std::unique_ptr<ostrel::RenderFramebuffer> targetFramebuffer;
    std::unique_ptr<ostrel::RenderFramebuffer> copyFramebuffer; // over the dummy when this is depth
    ostrel::RenderMultisampling multisampling;
    ostrel::RenderFormat format = ostrel::RenderFormat::UNKNOWN;
    // The set reading this target as a tile-copy source (made on first use by the manager).
    std::unique_ptr<TextureCopyDescriptorSet> copyDescriptorSet;
    // The set reading this target when it is the source of a colour/depth conversion.
    std::unique_ptr<RenderTargetCopyDescriptorSet> targetCopySet;
    // The set reading this target when its rows are written back to RDRAM.
    std::unique_ptr<FramebufferWriteInputDescriptorSet> writeBackSet;
    std::unique_ptr<BoxFilterDescriptorSet> downsampleSet;
    uint32_t downsampledWidth = 0, downsampledHeight = 0;
    // The change textures, in console pixels.
    std::unique_ptr<ostrel::RenderTexture> changesTexture;
    std::unique_ptr<ostrel::RenderTexture> changesMaskTexture;
    std::unique_ptr<FramebufferChangesDrawDescriptorSet> changesReadSet;
    std::unique_ptr<FramebufferChangesOutputDescriptorSet> changesWriteSet;
    uint32_t changesWidth = 0, changesHeight = 0;

    uint32_t address = 0;
    uint32_t width = 0;  // allocated, in output pixels
    uint32_t height = 0; // 0 until the first resize
    uint32_t kind = RenderTargetKey::Color;
    float4 resolutionScale{1.0f, 1.0f, 0.0f, 0.0f};
    uint32_t downsampleMultiplier = 1;
    uint32_t misalignmentX = 0, misalignmentY = 0;
    bool cleared = false;
    bool usesHDR = false;
    bool modified = false;
    // Names the current `texture` among every target's textures, so that framebuffers made over
    // an older one are not used and uploads compare only against uploads into the same image.
    uint64_t textureGeneration = 0;

private:
    void releaseTextures();
    bool createTextures(ostrel::RenderDevice& device, ostrel::RenderFormat textureFormat, const char* name,
                        const char* resolvedName);
    // The framebuffer over the target alone, made when missing.
    const ostrel::RenderFramebuffer* framebuffer(ostrel::RenderDevice& device);
    // The framebuffer of a depth target's draws: the dummy colour beside the depth.
    const ostrel::RenderFramebuffer* depthDrawFramebuffer(ostrel::RenderDevice& device);
    // Moves the sources (already in `barriers`) and the target into their layouts for a draw into
    // the target (a depth target draws beside the dummy colour) and sets its framebuffer; false,
    // with nothing recorded, when the framebuffer cannot be made.
    bool beginDraw(ostrel::RenderDevice& device, ostrel::RenderCommandList& list, bool toDepth,
                   std::vector<ostrel::RenderTextureBarrier>& barriers);
    void setViewportAndScissor(ostrel::RenderCommandList& list, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
};

class RenderFramebufferCache;

class RenderTargetManager {
public:
    RenderTargetManager() = default;
    RenderTargetManager(const RenderTargetManager&) = delete;
    RenderTargetManager& operator=(const RenderTargetManager&) = delete;

    // An override for the key wins unless bypassed; then the live target, then a released one
    // (moved back), else a new empty target.
    RenderTarget& get(const RenderTargetKey& key, bool bypassOverrides = false);
    // The live target of the key when it holds an image; null otherwise. Creates nothing and sees
    // neither overrides nor released targets.
    RenderTarget* findLive(const RenderTargetKey& key) const {
        const auto it = targets.find(key.hash());
        return it != targets.end() && !it->second->isEmpty() ? it->second.get() : nullptr;
    }
    void setOverride(const RenderTargetKey& key, RenderTarget* target);
    void removeOverride(const RenderTargetKey& key);
    // Moves every live target of a listed address to the released ones, stamped with `frame`.
    void release(const std::vector<uint32_t>& addresses, uint64_t frame);
    // Destroys every released target at least `age` frames old, with the cache entries over it.
    void destroyReleased(uint64_t frame, uint64_t age, RenderFramebufferCache& cache);
    void setMultisampling(const ostrel::RenderMultisampling& description) { multisampling = description; }
    void setUsesHDR(bool flag) { usesHDR = flag; }
    void destroyAll();

    struct ReleasedTarget {
        std::unique_ptr<RenderTarget> target;
        uint64_t releaseFrame = 0;
    };
    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>> targets;
    std::unordered_map<uint64_t, RenderTarget*> overrides;
    std::unordered_map<uint64_t, ReleasedTarget> released;
    ostrel::RenderMultisampling multisampling;
    bool usesHDR = false;
};

class RenderFramebufferCache {
public:
    struct Entry {
        RenderTarget* colorTarget = nullptr; // null for a depth-only pair
        RenderTarget* depthTarget = nullptr;
        std::unique_ptr<ostrel::RenderFramebuffer> framebuffer;
        std::unique_ptr<ostrel::RenderFramebuffer> readOnlyDepthFramebuffer;
        uint64_t colorGeneration = 0, depthGeneration = 0;
    };

    // The framebuffer over the pair (either may be null, not both), made on first use and again
    // after either target was rebuilt; null when a target is empty or the device fails.
    const Entry* get(ostrel::RenderDevice& device, RenderTarget* colorTarget, RenderTarget* depthTarget);
    // Destroys every entry that names `target`.
    void forget(const RenderTarget* target);
    void clear() { entries.clear(); }

    std::unordered_map<uint64_t, Entry> entries;
};

} // namespace Lumo
