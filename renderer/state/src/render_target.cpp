/*
 * Keeps the GPU textures behind colour and depth render targets and records the clears, copies,
 * resolves and downsampling done on them. RenderTargetManager finds or creates a target by key;
 * resize then gives it textures, and framebuffers and descriptor sets are made on first use and
 * dropped when the textures are replaced. Released targets wait in a second map, where a later
 * request can revive them, until destroyReleased finds them old enough. RenderFramebufferCache
 * pairs colour and depth targets and uses each target's textureGeneration to notice that an entry
 * was built over older textures.
 */
#include "lumo/render_target.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "lumo/texture_pool.h"

namespace Lumo {

using namespace ostrel;

ostrel::RenderMultisampling createMultisampling(uint32_t sampleCount, bool sampleLocationsSupported) {
    RenderMultisampling description;
    // Without support for sample locations the requested count is ignored and the target is
    // single-sampled.
    if (!sampleLocationsSupported) {
        description.sampleCount = 1;
        return description;
    }
    description.sampleCount = sampleCount;
    static const RenderMultisamplingLocation two[] = {{2, 2}, {6, 6}};
    static const RenderMultisamplingLocation four[] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    static const RenderMultisamplingLocation eight[] = {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}};
    const RenderMultisamplingLocation* locations = sampleCount == 2   ? two
                                                   : sampleCount == 4 ? four
                                                   : sampleCount == 8 ? eight
                                                                      : nullptr;
    if (sampleCount > 1) {
        description.sampleLocationsEnabled = true;
        // A count that has no table above leaves the description's own default locations in place.
        for (uint32_t i = 0; locations != nullptr && i < sampleCount; i++) {
            description.sampleLocations[i] = locations[i];
        }
    }
    return description;
}

// Hashes the object's raw bytes, so any padding in the key would count too and must be the same
// for equal keys.
uint64_t RenderTargetKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

namespace {

uint32_t clampedRound(float value, uint32_t maxSize) {
    // NaN and infinity become 1, and the cap at 1e9 keeps lround within a 32-bit long. The result
    // is at least 1 even for a maxSize of 0, so a texture size is never zero: 0.2 rounds to 0 and
    // is raised to 1.
    const long rounded = std::isfinite(value) ? std::lround(std::min(value, 1.0e9f)) : 1;
    return static_cast<uint32_t>(std::clamp<long>(rounded, 1, static_cast<long>(std::max(maxSize, 1u))));
}

} // namespace

std::unique_ptr<RenderTexture> createTexture2D(RenderDevice& device, uint32_t width, uint32_t height,
                                               RenderFormat format, const RenderMultisampling& multisampling,
                                               RenderTextureFlags flags, const RenderClearValue* clearValue) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.multisampling = multisampling;
    desc.format = format;
    // A borrowed pointer, which may be null; it has to stay valid until createTexture returns.
    desc.optimizedClearValue = clearValue;
    desc.flags = flags;
    return device.createTexture(desc);
}

std::unique_ptr<RenderTextureView> createTextureView2D(RenderTexture& texture, RenderFormat format) {
    RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    return texture.createTextureView(desc);
}

void computeScaledSize(uint32_t width, uint32_t height, const float2& scale, uint32_t& outWidth, uint32_t& outHeight,
                       uint32_t& outMisalignment, uint32_t maxSize) {
    outWidth = clampedRound(float(width) * scale.x, maxSize);
    outHeight = clampedRound(float(height) * scale.y, maxSize);
    // m is the vertical scale as a whole number, at least 1, so the modulo below cannot divide by
    // zero.
    const uint32_t m = std::max<long>(1, std::isfinite(scale.y) ? std::lround(std::clamp(scale.y, 0.0f, 1.0e6f)) : 1);
    const uint32_t d = clampedRound(float(width) * scale.y, maxSize);
    const uint32_t difference = d > outWidth ? d - outWidth : outWidth - d;
    // How far half the width difference falls short of a multiple of m. Width 320 at scale
    // (5.3125, 4) gives 1700 against 1280: half of 420 is 210, which needs 2 more to reach 212, so
    // the result is 2. The outer modulo turns a full m into 0.
    outMisalignment = (m - (difference / 2) % m) % m;
}

float4 computeEvenScale(uint32_t width, const float4& scale, uint32_t maxSize) {
    // There is nothing to round, and the division below would be by zero.
    if (width == 0) {
        return scale;
    }
    uint32_t c = clampedRound(scale.x * float(width), maxSize);
    // Rounds an odd width up to even, then derives the scale from it: 320 * 2.003 rounds to 641,
    // becomes 642, and the x scale returned is 2.00625. The other components pass through
    // unchanged.
    c += c & 1;
    float4 result = scale;
    result.x = float(c) / float(width);
    return result;
}

void createChangeTextures(RenderDevice& device, uint32_t width, uint32_t height, RenderFormat format,
                          std::unique_ptr<RenderTexture>& texture, std::unique_ptr<RenderTexture>& maskTexture,
                          std::unique_ptr<FramebufferChangesDrawDescriptorSet>& readSet,
                          std::unique_ptr<FramebufferChangesOutputDescriptorSet>& writeSet) {
    // Both sets name the old textures, so they go before those textures are replaced.
    readSet.reset();
    writeSet.reset();
    const RenderMultisampling single;
    const RenderTextureFlags flags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;
    texture = createTexture2D(device, width, height, format, single, flags, nullptr);
    maskTexture = createTexture2D(device, width, height, RenderFormat::R8_UINT, single, flags, nullptr);

    readSet = std::make_unique<FramebufferChangesDrawDescriptorSet>(&device);
    if (RenderDescriptorSet* set = readSet->get()) {
        const auto layout = RenderTextureLayout::SHADER_READ;
        // One texture fills both the colour and the depth slot, so the same set serves the colour
        // and the depth pipeline in copyFromChanges.
        set->setTexture(readSet->gColor, texture.get(), layout, nullptr);
        set->setTexture(readSet->gDepth, texture.get(), layout, nullptr);
        set->setTexture(readSet->gBoolean, maskTexture.get(), layout, nullptr);
    }
    writeSet = std::make_unique<FramebufferChangesOutputDescriptorSet>(&device);
    if (RenderDescriptorSet* set = writeSet->get()) {
        // The writing set expects the GENERAL layout and the reading set SHADER_READ, so the
        // textures need a barrier between the two uses; copyFromChanges issues the one for
        // reading.
        const auto layout = RenderTextureLayout::GENERAL;
        set->setTexture(writeSet->gOutputChangeColor, texture.get(), layout, nullptr);
        set->setTexture(writeSet->gOutputChangeDepth, texture.get(), layout, nullptr);
        set->setTexture(writeSet->gOutputChangeBoolean, maskTexture.get(), layout, nullptr);
    }
}

// No texture exists yet; the first resize to a larger size creates them.
RenderTarget::RenderTarget(uint32_t address, uint32_t kind, const RenderMultisampling& multisampling, bool usesHDR)
    : multisampling(multisampling), address(address), kind(kind), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() { releaseTextures(); }

// The Lumo:: qualifier here and in depthBufferFormat selects the free function. Without it the
// member's own name would be found first and the call would not reach the free one.
RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) { return Lumo::colorBufferFormat(usesHDR); }

RenderFormat RenderTarget::depthBufferFormat() { return Lumo::depthBufferFormat(); }

// Drops what was built over the current textures but keeps width and height, which resize still
// reads to avoid shrinking, and the change textures, which are sized separately. An object made on
// demand from these textures has to be reset here, or its null check would keep the stale one in
// use.
void RenderTarget::releaseTextures() {
    // Views and framebuffers go before the textures they name.
    targetFramebuffer.reset();
    copyFramebuffer.reset();
    copyDescriptorSet.reset();
    targetCopySet.reset();
    writeBackSet.reset();
    downsampleSet.reset();
    textureView.reset();
    resolvedTextureView.reset();
    texture.reset();
    resolvedTexture.reset();
    dummyTexture.reset();
    downsampledTexture.reset();
    downsampledWidth = downsampledHeight = 0;
    // New textures hold no cleared contents, so the flag must not outlive the old ones.
    cleared = false;
}

bool RenderTarget::createTextures(RenderDevice& device, RenderFormat textureFormat, const char* name,
                                  const char* resolvedName) {
    // Expects width and height to be set already, as resize does. The format is remembered because
    // copyFromTarget compares it to choose between a plain copy and a converting draw.
    format = textureFormat;
    const bool depth = kind == RenderTargetKey::Depth;
    // These values match what clearColor and clearDepth write; a clear that differs from the
    // optimized value can lose the fast path. Change both places together.
    RenderClearValue clearValue;
    clearValue.format = textureFormat;
    if (depth) {
        clearValue.depth = 1.0f;
        clearValue.stencil = 0;
    } else {
        clearValue.color[0] = clearValue.color[1] = clearValue.color[2] = 0.0f;
        clearValue.color[3] = 1.0f;
    }
    const RenderTextureFlags usage = depth ? RenderTextureFlag::DEPTH_TARGET : RenderTextureFlag::RENDER_TARGET;
    texture = createTexture2D(device, width, height, textureFormat, multisampling, usage, &clearValue);
    if (texture == nullptr) {
        return false;
    }
    const std::string suffix = std::to_string(address);
    texture->setName(name + suffix);
    textureView = createTextureView2D(*texture, textureFormat);
    // Depth cannot be resolved by a copy: a multisampled depth target is read by sample instead.
    if (isMultisampled() && !depth) {
        resolvedTexture =
            createTexture2D(device, width, height, textureFormat, RenderMultisampling{}, usage, &clearValue);
        if (resolvedTexture == nullptr) {
            // Drops the main texture as well, so a failure does not leave a multisampled target
            // without its resolve texture.
            releaseTextures();
            return false;
        }
        resolvedTexture->setName(resolvedName + suffix);
        resolvedTextureView = createTextureView2D(*resolvedTexture, textureFormat);
    }
    return true;
}

bool RenderTarget::resize(CommandWorker& worker, uint32_t newWidth, uint32_t newHeight) {
    // Targets grow and do not shrink. A 320x240 target asked for 200x480 becomes 320x480; asked
    // for 200x100 it keeps its textures and contents and returns false.
    if (newWidth <= width && newHeight <= height) {
        return false;
    }
    RenderDevice* device = worker.workerDevice();
    releaseTextures();
    // Unique across all targets, so that nothing made over an older texture is taken for current.
    static std::atomic<uint64_t> nextGeneration{1};
    // Relaxed order is enough, since the number just has to be unique and guards no other data.
    // Counting starts at 1 because the framebuffer cache uses 0 for an absent target.
    textureGeneration = nextGeneration.fetch_add(1, std::memory_order_relaxed);
    width = std::max(newWidth, width);
    height = std::max(newHeight, height);
    // True means that the old textures and their contents are gone, not that new ones exist: it is
    // also returned without a device and when createTextures fails.
    if (device == nullptr) {
        return true;
    }
    if (kind == RenderTargetKey::Depth) {
        createTextures(*device, depthBufferFormat(), "Render Target Depth #", "Render Target Depth Resolved #");
    } else {
        createTextures(*device, colorBufferFormat(usesHDR), "Render Target Color #", "Render Target Color Resolved #");
    }
    return true;
}

const RenderFramebuffer* RenderTarget::framebuffer(RenderDevice& device) {
    // Made on first use and kept until releaseTextures. It holds the target's own texture alone,
    // which is enough for clears and colour draws; depth draws need depthDrawFramebuffer. Without
    // a texture the result is null.
    if (targetFramebuffer == nullptr && texture != nullptr) {
        RenderFramebufferDesc desc;
        const RenderTexture* attachments[] = {texture.get()};
        if (kind == RenderTargetKey::Depth) {
            desc.depthAttachment = texture.get();
        } else {
            desc.colorAttachments = attachments;
            desc.colorAttachmentsCount = 1;
        }
        targetFramebuffer = device.createFramebuffer(desc);
    }
    return targetFramebuffer.get();
}

namespace {

// The colour a depth target's draws write beside it (every raster pipeline has one colour output),
// in the target's size and sample count; made when missing, null when the device fails.
RenderTexture* dummyColor(RenderDevice& device, RenderTarget& target) {
    // Stored on the depth target so that releaseTextures drops it along with the depth texture;
    // the next call then makes one of the new size.
    if (target.dummyTexture == nullptr) {
        target.dummyTexture = createTexture2D(device, target.width, target.height, colorBufferFormat(target.usesHDR),
                                              target.multisampling, RenderTextureFlag::RENDER_TARGET, nullptr);
        if (target.dummyTexture == nullptr) return nullptr;
        target.dummyTexture->setName("Render Target Dummy");
    }
    return target.dummyTexture.get();
}

} // namespace

const RenderFramebuffer* RenderTarget::depthDrawFramebuffer(RenderDevice& device) {
    // A depth draw still writes a colour: it lands in the dummy.
    if (copyFramebuffer == nullptr && texture != nullptr) {
        // Has to run before the colour array is filled, since it is what creates dummyTexture.
        if (dummyColor(device, *this) == nullptr) {
            return nullptr;
        }
        const RenderTexture* colors[] = {dummyTexture.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = texture.get();
        copyFramebuffer = device.createFramebuffer(desc);
    }
    return copyFramebuffer.get();
}

void RenderTarget::setViewportAndScissor(RenderCommandList& list, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Viewport and scissor are the same rectangle in target pixels, so geometry that reaches past
    // the viewport is cut at its edge.
    const RenderViewport viewport{float(x), float(y), float(w), float(h), 0.0f, 1.0f};
    list.setViewports(&viewport, 1);
    const RenderRect scissor{int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
    list.setScissors(&scissor, 1);
}

void RenderTarget::clearColor(CommandWorker& worker) {
    RenderDevice* device = worker.workerDevice();
    RenderCommandList* list = worker.workerCommandList();
    // A depth target is skipped here, as a colour target is in clearDepth, so a call for the wrong
    // kind records nothing.
    if (device == nullptr || list == nullptr || isEmpty() || kind == RenderTargetKey::Depth) {
        return;
    }
    const RenderFramebuffer* fb = framebuffer(*device);
    if (fb == nullptr) {
        return;
    }
    // The texture must be in the write layout before its framebuffer is bound and cleared.
    const RenderTextureBarrier toWrite{texture.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
    list->setFramebuffer(fb);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    list->clearColor(0, black, nullptr, 0);
    // Unbinding ends the use of the attachment, so that later barriers and copies are recorded
    // outside of it.
    list->setFramebuffer(nullptr);
    // Reached just when a clear was recorded; the early returns leave the flag as it was.
    cleared = true;
}

void RenderTarget::clearDepth(CommandWorker& worker) {
    RenderDevice* device = worker.workerDevice();
    RenderCommandList* list = worker.workerCommandList();
    if (device == nullptr || list == nullptr || isEmpty() || kind != RenderTargetKey::Depth) {
        return;
    }
    const RenderFramebuffer* fb = framebuffer(*device);
    if (fb == nullptr) {
        return;
    }
    const RenderTextureBarrier toWrite{texture.get(), RenderTextureLayout::DEPTH_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
    list->setFramebuffer(fb);
    // Clears depth to 1.0, the far end of the range and the same value createTextures gives as the
    // optimized clear, and leaves stencil alone.
    list->clearDepthStencil(true, false, 1.0f, 0, nullptr, 0);
    list->setFramebuffer(nullptr);
    cleared = true;
}

void RenderTarget::copyFromTarget(CommandWorker& worker, RenderTarget& source, uint32_t x, uint32_t y, uint32_t w,
                                  uint32_t h, const ShaderLibrary& library) {
    RenderDevice* device = worker.workerDevice();
    RenderCommandList* list = worker.workerCommandList();
    // Copying a target onto itself is refused, because one texture would need the source and
    // destination layouts at once.
    if (device == nullptr || list == nullptr || isEmpty() || source.isEmpty() || &source == this) {
        return;
    }
    // Never past either target.
    const uint32_t right = std::min({x + w, width, source.width});
    const uint32_t bottom = std::min({y + h, height, source.height});
    if (x >= right || y >= bottom) {
        return;
    }
    w = right - x;
    h = bottom - y;
    // A raw copy moves texels without conversion, so it needs the same format and the same sample
    // count on both sides.
    if (format == source.format && multisampling.sampleCount == source.multisampling.sampleCount) {
        RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::COPY_DEST},
                                           {source.texture.get(), RenderTextureLayout::COPY_SOURCE}};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
        // The whole-texture copy is limited to two targets of equal size that are covered
        // completely; other cases copy a box.
        if (x == 0 && y == 0 && w == width && h == height && width == source.width && height == source.height) {
            list->copyTexture(texture.get(), source.texture.get());
        } else {
            RenderTextureCopyLocation dst;
            dst.texture = texture.get();
            dst.type = RenderTextureCopyType::SUBRESOURCE;
            dst.subresource = {0, 0};
            // Takes over the type and subresource already set; the texture is then swapped for the
            // source's.
            RenderTextureCopyLocation src = dst;
            src.texture = source.texture.get();
            const RenderBox box{int32_t(x), int32_t(y), 0, int32_t(x + w), int32_t(y + h), 1};
            list->copyTextureRegion(dst, src, x, y, 0, &box);
        }
        markModified();
        return;
    }

    // Converting between colour and depth: the source is read whole, one sample per texel.
    const bool toDepth = kind == RenderTargetKey::Depth;
    const bool sourceMS = source.isMultisampled();
    // The direction follows this target's kind, and a multisampled source needs the variant that
    // reads individual samples.
    const ShaderRecord& record = toDepth ? (sourceMS ? library.rtCopyColorToDepthMS : library.rtCopyColorToDepth)
                                         : (sourceMS ? library.rtCopyDepthToColorMS : library.rtCopyDepthToColor);
    // Tested before any barrier is recorded, so an absent pipeline leaves the layouts of both
    // targets unchanged.
    if (record.pipeline == nullptr) {
        return;
    }
    // The set is kept on the source because it names the source's texture; releaseTextures drops
    // it there, so a resized source gets a new one here.
    if (source.targetCopySet == nullptr) {
        source.targetCopySet = std::make_unique<RenderTargetCopyDescriptorSet>(device);
        if (RenderDescriptorSet* set = source.targetCopySet->get()) {
            set->setTexture(source.targetCopySet->gInput, source.texture.get(), RenderTextureLayout::SHADER_READ,
                            source.textureView.get());
        }
    }
    if (source.targetCopySet->get() == nullptr) {
        return;
    }
    // beginDraw appends this target's attachments to the list, so source and destination change
    // layout in one barrier call.
    std::vector<RenderTextureBarrier> barriers{{source.texture.get(), RenderTextureLayout::SHADER_READ}};
    if (!beginDraw(*device, *list, toDepth, barriers)) {
        return;
    }
    setViewportAndScissor(*list, x, y, w, h);
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    const RenderTargetCopyCB cb{library.usesHDR ? 1u : 0u};
    // The HDR flag is pushed just for the colour-to-depth direction.
    if (toDepth) list->setGraphicsPushConstants(0, &cb, 0, sizeof(cb));
    list->setGraphicsDescriptorSet(source.targetCopySet->get(), 0);
    // Three vertices and no vertex buffer bound here: the draw is a single triangle, cut to the
    // requested rectangle by the scissor.
    list->drawInstanced(3, 1, 0, 0);
    list->setFramebuffer(nullptr);
    markModified();
}

bool RenderTarget::beginDraw(RenderDevice& device, RenderCommandList& list, bool toDepth,
                             std::vector<RenderTextureBarrier>& barriers) {
    const RenderFramebuffer* fb = nullptr;
    if (toDepth) {
        // Must come before the barriers are listed, since it creates the dummy texture that the
        // next line names.
        fb = depthDrawFramebuffer(device);
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
    } else {
        fb = framebuffer(device);
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    // Tested before the list is submitted, so on failure nothing is recorded and null textures in
    // it do no harm. On success the framebuffer stays bound, and the caller has to unbind it after
    // drawing.
    if (fb == nullptr) {
        return false;
    }
    list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    list.setFramebuffer(fb);
    return true;
}

bool RenderTarget::ensureChangeTextures(RenderDevice& device, uint32_t w, uint32_t h) {
    // The textures are reused while both dimensions fit. The null checks make a failed creation be
    // tried again on the next call, although the size was already recorded. changesWriteSet needs
    // no null check of its own because it is created together with the read set.
    if (w <= changesWidth && h <= changesHeight && changesTexture != nullptr && changesMaskTexture != nullptr &&
        changesReadSet != nullptr && changesReadSet->get() != nullptr && changesWriteSet->get() != nullptr) {
        return true;
    }
    // Each dimension grows separately, so a wide request followed by a tall one ends with a
    // texture that holds both.
    changesWidth = std::max(w, changesWidth);
    changesHeight = std::max(h, changesHeight);
    // Depth changes are kept as plain floats because this texture is made for storage writes,
    // which depth formats generally do not support.
    const RenderFormat changesFormat =
        kind == RenderTargetKey::Depth ? RenderFormat::R32_FLOAT : colorBufferFormat(usesHDR);
    createChangeTextures(device, changesWidth, changesHeight, changesFormat, changesTexture, changesMaskTexture,
                         changesReadSet, changesWriteSet);
    return changesTexture != nullptr && changesMaskTexture != nullptr && changesReadSet->get() != nullptr &&
           changesWriteSet->get() != nullptr;
}

void RenderTarget::copyFromChanges(CommandWorker& worker, RenderTexture* changes, RenderTexture* changesMask,
                                   RenderDescriptorSet* readSet, uint32_t w, uint32_t h, uint32_t rowStart,
                                   const ShaderLibrary& library) {
    RenderDevice* device = worker.workerDevice();
    RenderCommandList* list = worker.workerCommandList();
    const bool depth = kind == RenderTargetKey::Depth;
    const ShaderRecord& record = depth ? library.fbChangesDrawDepth : library.fbChangesDrawColor;
    // Everything that can rule out the draw is checked before beginDraw, which already records
    // barriers.
    if (device == nullptr || list == nullptr || isEmpty() || readSet == nullptr || record.pipeline == nullptr ||
        w == 0 || h == 0) {
        return;
    }
    // The rows of the change, in target pixels, cut at the target's edges.
    const float scaleX = resolutionScale.x, scaleY = resolutionScale.y;
    // rowStart, w and h count unscaled pixels. At a scale of 2, 20 rows from row 100 cover target
    // rows 200 to 240.
    const float top = float(rowStart) * scaleY;
    // The negated comparison rejects a NaN scale along with zero and negative ones.
    if (!(scaleX > 0.0f && scaleY > 0.0f) || top >= float(height)) {
        return;
    }
    std::vector<RenderTextureBarrier> barriers{{changes, RenderTextureLayout::SHADER_READ},
                                               {changesMask, RenderTextureLayout::SHADER_READ}};
    if (!beginDraw(*device, *list, depth, barriers)) {
        return;
    }
    // The viewport keeps the full scaled size even past the target's edge. Cutting it would
    // squeeze the image; the scissor does the cutting instead.
    const RenderViewport viewport{0.0f, top, float(w) * scaleX, float(h) * scaleY, 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    // Rounding right and bottom up, and top down, keeps pixels that the scaled area covers in
    // part.
    const int32_t right = int32_t(std::min<float>(std::ceil(float(w) * scaleX), float(width)));
    const int32_t bottom = int32_t(std::min<float>(std::ceil(top + float(h) * scaleY), float(height)));
    const RenderRect scissor{0, int32_t(top), right, bottom};
    list->setScissors(&scissor, 1);
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    // The shader gets the change's size before scaling.
    const FbChangesDrawCommonCB cb{{w, h}};
    list->setGraphicsPushConstants(0, &cb, 0, sizeof(cb));
    list->setGraphicsDescriptorSet(readSet, 0);
    list->drawInstanced(3, 1, 0, 0);
    list->setFramebuffer(nullptr);
    markModified();
}

void RenderTarget::copyFromOwnChanges(CommandWorker& worker, uint32_t w, uint32_t h, uint32_t rowStart,
                                      const ShaderLibrary& library) {
    // Null until ensureChangeTextures has run for the first time; there is nothing to draw before
    // that.
    if (changesReadSet == nullptr) {
        return;
    }
    copyFromChanges(worker, changesTexture.get(), changesMaskTexture.get(), changesReadSet->get(),
                    std::min(w, changesWidth), std::min(h, changesHeight), rowStart, library);
}

void RenderTarget::resolveTarget(CommandWorker& worker) {
    RenderCommandList* list = worker.workerCommandList();
    // Depth targets and single-sampled ones have no resolve texture; readers use their main
    // texture.
    if (list == nullptr || !isMultisampled() || isEmpty() || resolvedTexture == nullptr ||
        kind == RenderTargetKey::Depth) {
        return;
    }
    RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                       {resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST}};
    // The resolved texture is left in RESOLVE_DEST, so whoever reads it next has to change its
    // layout, as downsampleTarget does.
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
    list->resolveTexture(resolvedTexture.get(), texture.get());
    // The resolved copy now matches the main texture.
    modified = false;
}

void RenderTarget::downsampleTarget(CommandWorker& worker, uint32_t multiplier, const ShaderLibrary& library) {
    RenderDevice* device = worker.workerDevice();
    RenderCommandList* list = worker.workerCommandList();
    if (device == nullptr || list == nullptr || isEmpty() || multiplier == 0 || kind == RenderTargetKey::Depth ||
        library.boxFilter.pipeline == nullptr) {
        return;
    }
    // Whole division drops a partial last column: width 1283 with multiplier 4 gives 320. The
    // lower bound of 1 covers a target smaller than the multiplier.
    const uint32_t outWidth = std::max(1u, width / multiplier);
    const uint32_t outHeight = std::max(1u, height / multiplier);
    if (downsampledTexture == nullptr || downsampledWidth != outWidth || downsampledHeight != outHeight) {
        // The set names the texture about to be replaced, so it goes first.
        downsampleSet.reset();
        downsampledTexture =
            createTexture2D(*device, outWidth, outHeight, colorBufferFormat(usesHDR), RenderMultisampling{},
                            RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS, nullptr);
        if (downsampledTexture == nullptr) {
            downsampledWidth = downsampledHeight = 0;
            return;
        }
        downsampledTexture->setName("Render Target Downsampled");
        downsampledWidth = outWidth;
        downsampledHeight = outHeight;
        downsampleSet = std::make_unique<BoxFilterDescriptorSet>(device);
        if (RenderDescriptorSet* set = downsampleSet->get()) {
            // The input is fixed when the set is made. That holds because releaseTextures drops
            // this set whenever the target's own textures are replaced.
            set->setTexture(downsampleSet->gInput, getShaderTexture(), RenderTextureLayout::SHADER_READ,
                            getShaderTextureView());
            set->setTexture(downsampleSet->gOutput, downsampledTexture.get(), RenderTextureLayout::GENERAL, nullptr);
        }
    }
    if (downsampleSet == nullptr || downsampleSet->get() == nullptr) {
        return;
    }
    // Must precede the barriers: the filter reads a multisampled target through its resolved copy,
    // which would otherwise be out of date and in the wrong layout. It does nothing for a
    // single-sampled target.
    resolveTarget(worker);
    RenderTextureBarrier barriers[] = {{getShaderTexture(), RenderTextureLayout::SHADER_READ},
                                       {downsampledTexture.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, barriers, 2);
    const int32_t m = int32_t(multiplier);
    const BoxFilterCB cb{{int32_t(width), int32_t(height)}, {m, m}, {int32_t(misalignmentX), int32_t(misalignmentY)}};
    list->setPipeline(library.boxFilter.pipeline.get());
    list->setComputePipelineLayout(library.boxFilter.pipelineLayout.get());
    list->setComputePushConstants(0, &cb, 0, sizeof(cb));
    list->setComputeDescriptorSet(downsampleSet->get(), 0);
    // Rounds up so that a partial group at the edge still runs: an output 321 wide needs (321 + 7)
    // / 8 = 41 groups.
    list->dispatch((outWidth + 7) / 8, (outHeight + 7) / 8, 1);
    // Leaves the result ready to be sampled by later draws and dispatches, which also makes them
    // wait for this one.
    RenderTextureBarrier toRead{downsampledTexture.get(), RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
}

RenderTarget& RenderTargetManager::get(const RenderTargetKey& key, bool bypassOverrides) {
    const uint64_t hash = key.hash();
    // Looks in order at overrides, live targets and released targets, and creates a target last.
    // bypassOverrides reaches the real target behind an override.
    if (!bypassOverrides) {
        const auto found = overrides.find(hash);
        // A null override counts as none and falls through to the real target.
        if (found != overrides.end() && found->second != nullptr) {
            return *found->second;
        }
    }
    const auto live = targets.find(hash);
    if (live != targets.end()) {
        return *live->second;
    }
    const auto old = released.find(hash);
    if (old != released.end()) {
        // Moved out before the erase, which would otherwise destroy it. The revived target keeps
        // its textures, contents and address.
        std::unique_ptr<RenderTarget> target = std::move(old->second.target);
        released.erase(old);
        return *(targets[hash] = std::move(target));
    }
    // The new target has no textures until it is resized. The map holds a pointer, so the returned
    // reference survives later insertions.
    return *(targets[hash] = std::make_unique<RenderTarget>(key.address, key.kind, multisampling, usesHDR));
}

void RenderTargetManager::setOverride(const RenderTargetKey& key, RenderTarget* target) {
    // The pointer is borrowed. The override has to be removed before its target is destroyed,
    // since neither release nor destroyReleased looks at the overrides.
    overrides[key.hash()] = target;
}

void RenderTargetManager::removeOverride(const RenderTargetKey& key) { overrides.erase(key.hash()); }

void RenderTargetManager::release(const std::vector<uint32_t>& addresses, uint64_t frame) {
    for (auto it = targets.begin(); it != targets.end();) {
        // Matches on address alone, so a colour and a depth target at the same address are
        // released together.
        if (std::find(addresses.begin(), addresses.end(), it->second->address) == addresses.end()) {
            ++it;
            continue;
        }
        // A target released again replaces an older one under the same key.
        released[it->first] = ReleasedTarget{std::move(it->second), frame};
        // The entry's pointer has already moved to the released map; erase returns the next valid
        // iterator.
        it = targets.erase(it);
    }
}

void RenderTargetManager::destroyReleased(uint64_t frame, uint64_t age, RenderFramebufferCache& cache) {
    for (auto it = released.begin(); it != released.end();) {
        // The first test keeps the unsigned subtraction from wrapping when frame lies before the
        // release. A target released in frame 10 with an age of 3 is destroyed from frame 13 on.
        if (frame >= it->second.releaseFrame && frame - it->second.releaseFrame >= age) {
            // Runs while the target still exists, because the cached framebuffers refer to its
            // textures. Skipping it would also leave entries under an address that a new target
            // could be given.
            cache.forget(it->second.target.get());
            it = released.erase(it);
        } else {
            ++it;
        }
    }
}

void RenderTargetManager::destroyAll() {
    // After this call, references handed out by get no longer point to live targets.
    overrides.clear();
    targets.clear();
    released.clear();
}

const RenderFramebufferCache::Entry* RenderFramebufferCache::get(RenderDevice& device, RenderTarget* colorTarget,
                                                                 RenderTarget* depthTarget) {
    // One of the two targets may be absent, but not both, and a target that is present must
    // already have textures.
    if ((colorTarget == nullptr && depthTarget == nullptr) || (colorTarget != nullptr && colorTarget->isEmpty()) ||
        (depthTarget != nullptr && depthTarget->isEmpty())) {
        return nullptr;
    }
    // The key: the two targets' addresses in the program, folded.
    const uint64_t key =
        XXH3_64bits_withSeed(&colorTarget, sizeof(colorTarget), reinterpret_cast<uint64_t>(depthTarget));
    const uint64_t colorGeneration = colorTarget != nullptr ? colorTarget->textureGeneration : 0;
    const uint64_t depthGeneration = depthTarget != nullptr ? depthTarget->textureGeneration : 0;
    auto found = entries.find(key);
    // The pointers are compared as well as the key, since two pairs can share a hash. The
    // generations differ after a resize, which sends a stale entry on to be rebuilt.
    if (found != entries.end() && found->second.colorTarget == colorTarget &&
        found->second.depthTarget == depthTarget && found->second.colorGeneration == colorGeneration &&
        found->second.depthGeneration == depthGeneration) {
        return &found->second;
    }
    Entry entry;
    entry.colorTarget = colorTarget;
    entry.depthTarget = depthTarget;
    entry.colorGeneration = colorGeneration;
    entry.depthGeneration = depthGeneration;
    // A depth-only pair draws with pipelines that all write a colour: the depth target's dummy
    // colour stands in for the missing target, as it does for the target's own depth draws.
    const RenderTexture* colors[] = {colorTarget != nullptr ? colorTarget->texture.get()
                                                            : dummyColor(device, *depthTarget)};
    if (colors[0] == nullptr) {
        return nullptr;
    }
    const RenderTextureView* colorViews[] = {colorTarget != nullptr ? colorTarget->textureView.get() : nullptr};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    // The dummy colour has no view of its own here, so a depth-only pair passes no view array.
    desc.colorAttachmentViews = colorViews[0] != nullptr ? colorViews : nullptr;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = depthTarget != nullptr ? depthTarget->texture.get() : nullptr;
    entry.framebuffer = device.createFramebuffer(desc);
    if (entry.framebuffer == nullptr) {
        return nullptr;
    }
    // A second framebuffer over the same textures with depth marked read-only. It stays null
    // without a depth target, and a failure to create it does not reject the entry, so users of it
    // have to test for null.
    if (depthTarget != nullptr) {
        desc.depthAttachmentReadOnly = true;
        entry.readOnlyDepthFramebuffer = device.createFramebuffer(desc);
    }
    // Replaces a stale entry under this key and destroys its framebuffers. The returned pointer
    // holds until the entry is rebuilt or forgotten.
    Entry& stored = entries[key] = std::move(entry);
    return &stored;
}

void RenderFramebufferCache::forget(const RenderTarget* target) {
    for (auto it = entries.begin(); it != entries.end();) {
        // The target is compared by address and not read. Null would match the entries in which
        // one side is absent.
        if (it->second.colorTarget == target || it->second.depthTarget == target) {
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Lumo
