// The framebuffer operations of a frame: their set-up, then their recording as copies and
// dispatches between barriers.
#include "lumo/framebuffer_manager.h"

#include <algorithm>
#include <cmath>

#include "ostrel/render_interface.h"

namespace Lumo {

// Turns a list of framebuffer operations into GPU commands in two passes over the same list.
// Set-up prepares tile copies and reinterpretations first, then recording looks them up by id.
// While recording walks the list, RAM uploads and target resolves are issued at once, but tile
// copies and reinterpretations are only gathered in per-thread scratch lists. Those lists are then
// issued as groups, discards before copies before dispatches, so a reinterpretation can read a
// tile that a copy from the same list has just filled.
void copyDrawArea(CommandWorker& worker, RenderTarget& destination, RenderTarget& source, const FixedRect& area,
                  const ShaderLibrary& library) {
    if (area.isNull() || area.isEmpty()) return;
    const float sx = destination.resolutionScale.x, sy = destination.resolutionScale.y;
    // Scales a pixel edge and rounds it down, so 33 at a scale of 1.5 becomes 49. Negative edges
    // become 0, and the clamp happens before the cast so that the value fits the integer.
    const auto edge = [](int32_t pixels, float scale) {
        const float v = std::floor(float(std::max(0, pixels)) * scale);
        return static_cast<uint32_t>(std::clamp(v, 0.0f, float(DefaultMaxTextureSize)));
    };
    const uint32_t left = edge(area.left(false), sx), top = edge(area.top(false), sy);
    const uint32_t right = edge(area.right(true), sx), bottom = edge(area.bottom(true), sy);
    // An area that lies off the target's left or top side, or that rounding collapses, has nothing
    // to copy. The test also keeps the two subtractions from wrapping.
    if (left < right && top < bottom) {
        destination.copyFromTarget(worker, source, left, top, right - left, bottom - top, library);
    }
}

void FramebufferManager::setupOperations(CommandWorker& worker, const std::vector<FramebufferOperation>& ops,
                                         const float2& resolutionScale, RenderTargetManager& renderTargets,
                                         std::vector<RenderTarget*>& resizedTargets) {
    for (const FramebufferOperation& op : ops) {
        // Operations of other types pass through without set-up.
        if (op.type == FramebufferOperation::ReinterpretTile) {
            setupReinterpretTile(worker, op, renderTargets.usesHDR);
        } else if (op.type == FramebufferOperation::CreateTileCopy) {
            setupTileCopy(worker, op, resolutionScale, renderTargets, resizedTargets);
        }
    }
}

namespace {

// One gathered tile copy. Its pointers are borrowed from the tile copy and the source target, so
// neither may be destroyed or given new resources before the list is recorded.
struct CopyEntry {
    ostrel::RenderTexture* destination = nullptr;
    const ostrel::RenderFramebuffer* framebuffer = nullptr;
    ostrel::RenderDescriptorSet* set = nullptr;
    float rect[4] = {}; // left, top, width, height in target pixels
    float sourceSize[2] = {};
};

// One gathered reinterpretation. The constants are held by value because they are pushed only
// after the walk over all operations has ended.
struct DispatchEntry {
    ostrel::RenderTexture* destination = nullptr;
    ostrel::RenderDescriptorSet* set = nullptr;
    FbReinterpretCB constants{};
    uint32_t width = 0, height = 0;
};

// Reused between calls on each thread.
struct RecordingScratch {
    std::vector<CopyEntry> copies;
    std::vector<DispatchEntry> dispatches;
    std::vector<ostrel::RenderTexture*> discards;
    std::vector<RenderTarget*> sources;
    std::vector<ostrel::RenderTextureBarrier> barriers;

    // Clearing a vector keeps its capacity, so later calls on the same thread can fill the lists
    // without allocating again.
    void clear() {
        copies.clear();
        dispatches.clear();
        discards.clear();
        sources.clear();
        barriers.clear();
    }
};

} // namespace

// An operation whose record, tile copy, texture or descriptor set is missing leaves the switch
// early and is dropped alone; the others in the list still run. Without a worker, shader library,
// target manager, device or command list nothing is recorded at all.
void FramebufferManager::recordOperations(const FramebufferOperationContext& context,
                                          const std::vector<FramebufferOperation>& ops) {
    if (context.worker == nullptr || context.shaderLibrary == nullptr || context.renderTargets == nullptr) return;
    CommandWorker& worker = *context.worker;
    const ShaderLibrary& library = *context.shaderLibrary;
    RenderTargetManager& targets = *context.renderTargets;
    ostrel::RenderDevice* device = worker.workerDevice();
    ostrel::RenderCommandList* list = worker.workerCommandList();
    if (device == nullptr || list == nullptr || ops.empty()) return;
    thread_local RecordingScratch scratch;
    // The scratch still holds the pointers of this thread's previous call, which may be dangling
    // by now.
    scratch.clear();

    // The framebuffer's RDRAM contents, when it has been uploaded into the pool this frame.
    const auto writeRam = [&](Framebuffer& fb, RenderTarget& target) {
        const uint64_t n = framebufferBytes(fb.width, fb.height, fb.siz);
        // Without RDRAM, or with a size of zero or one beyond 32 bits, the target keeps what it
        // already holds.
        if (context.rdram == nullptr || n == 0 || n > UINT32_MAX) return;
        // The buffer only grows, so a smaller image later reuses it and touches just the first n
        // bytes.
        if (fb.ramBytes.size() < n) fb.ramBytes.resize(n, 0);
        readRdramConsoleOrder(context.rdram, context.rdramSize, fb.address, fb.ramBytes.data(), n);
        TexturePool::PooledTexture* pooled =
            fb.copyRamToPooledTexture(worker, texturePool, target.kind == RenderTargetKey::Depth ? 2 : 1, fb.lastFormat,
                                      fb.ramBytes.data(), fb.height, library);
        if (pooled != nullptr && pooled->readSet != nullptr) {
            target.copyFromChanges(worker, pooled->texture.get(), pooled->maskTexture.get(), pooled->readSet->get(),
                                   fb.width, fb.height, 0, library);
        }
    };

    for (const FramebufferOperation& op : ops) {
        switch (op.type) {
        case FramebufferOperation::WriteChanges: {
            Framebuffer* fb = find(op.address);
            TexturePool::PooledTexture* pooled =
                context.texturePool != nullptr ? context.texturePool->find(op.id) : nullptr;
            if (fb == nullptr || pooled == nullptr || pooled->readSet == nullptr) break;
            // A record whose last use the workload side did not note goes to the target of the
            // uploaded texture's kind.
            const uint32_t kind = fb->lastUseKind != 0                 ? fb->lastUseKind
                                  : pooled->kind == TexturePool::Depth ? uint32_t(RenderTargetKey::Depth)
                                                                       : uint32_t(RenderTargetKey::Color);
            // Depth targets are looked up with siz 2 whatever the record's own siz is. The tile
            // copy case builds its key the same way, so both reach the same target.
            const uint32_t siz = kind == RenderTargetKey::Depth ? 2 : fb->siz;
            RenderTarget& target = targets.get({fb->address, fb->width, siz, kind});
            if (target.isEmpty()) break;
            // Only the pixels uploaded: rows the image grew by since hold nothing of RDRAM's.
            const bool sized = op.tile.isValid();
            // The tile's right and bottom serve as counts from zero, capped by the record. If the
            // tile ends at row 100 and the record has since grown to 240 rows, 100 rows are
            // copied. Without a valid tile the whole record is copied.
            const uint32_t width = sized ? std::min(op.tile.right, fb->width) : fb->width;
            const uint32_t rows = sized ? std::min(op.tile.bottom, fb->height) : fb->height;
            target.copyFromChanges(worker, pooled->texture.get(), pooled->maskTexture.get(), pooled->readSet->get(),
                                   width, rows, 0, library);
            break;
        }
        case FramebufferOperation::CreateTileCopy: {
            TileCopy* tc = findTileCopy(op.id);
            Framebuffer* fb = find(op.address);
            if (tc == nullptr || tc->invalid || fb == nullptr || tc->texture == nullptr || tc->framebuffer == nullptr) {
                break;
            }
            RenderTarget& color = targets.get({fb->address, fb->width, fb->siz, RenderTargetKey::Color});
            if (color.isEmpty()) break;
            // The clear comes first because writeRam may return without uploading, and the target
            // must then still hold defined pixels.
            if (tc->colorNeedsInit) {
                color.clearColor(worker);
                writeRam(*fb, color);
            }
            // After a depth use, the drawn pixels are in the depth target, so its draw area is
            // brought into the colour target before the tile is cut from there.
            if (fb->lastUseKind == RenderTargetKey::Depth) {
                RenderTarget& depth = targets.get({fb->address, fb->width, 2, RenderTargetKey::Depth});
                if (!depth.isEmpty()) {
                    if (tc->depthNeedsInit) {
                        depth.clearDepth(worker);
                        writeRam(*fb, depth);
                    }
                    copyDrawArea(worker, color, depth, fb->drawRect, library);
                }
                // Resetting the kind and the rectangle keeps the next tile copy of this record
                // from repeating the transfer, until another depth use is noted.
                fb->lastUseKind = 0;
                fb->drawRect = FixedRect{};
            }
            // The copy pass reads the target's shader texture, so the resolve has to be recorded
            // before that pass.
            color.resolveTarget(worker);
            // Several tiles can be cut from one target. Listing it once keeps its texture from
            // appearing twice in the same barrier batch.
            if (std::find(scratch.sources.begin(), scratch.sources.end(), &color) == scratch.sources.end()) {
                scratch.sources.push_back(&color);
            }
            // The set is created on the first copy from this target and then kept by it, so the
            // texture is written into the set only here.
            if (color.copyDescriptorSet == nullptr) {
                color.copyDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(device);
                if (ostrel::RenderDescriptorSet* set = color.copyDescriptorSet->get()) {
                    set->setTexture(color.copyDescriptorSet->gInput, color.getShaderTexture(),
                                    ostrel::RenderTextureLayout::SHADER_READ, color.getShaderTextureView());
                }
            }
            ostrel::RenderDescriptorSet* set = color.copyDescriptorSet->get();
            if (set == nullptr) break;
            CopyEntry& entry = scratch.copies.emplace_back();
            entry.destination = tc->texture.get();
            entry.framebuffer = tc->framebuffer.get();
            entry.set = set;
            // Clips the tile to the target. On a target 640 wide, a tile at left 600 with width
            // 100 gets right 640 and a copy 40 wide. A tile wholly outside gets 0 instead of a
            // wrapped difference, and the draw loop passes over it.
            const uint32_t right = std::min(color.width, tc->left + tc->width);
            const uint32_t bottom = std::min(color.height, tc->top + tc->height);
            entry.rect[0] = float(tc->left);
            entry.rect[1] = float(tc->top);
            entry.rect[2] = float(right > tc->left ? right - tc->left : 0);
            entry.rect[3] = float(bottom > tc->top ? bottom - tc->top : 0);
            entry.sourceSize[0] = float(color.width);
            entry.sourceSize[1] = float(color.height);
            // Clearing the flag queues a new texture for discard just once; a later discard would
            // throw away its contents.
            if (tc->textureCreated) {
                scratch.discards.push_back(tc->texture.get());
                tc->textureCreated = 0;
            }
            break;
        }
        case FramebufferOperation::ReinterpretTile: {
            TileCopy* src = findTileCopy(op.id);
            TileCopy* dst = findTileCopy(op.dstId);
            if (src == nullptr || dst == nullptr || src->invalid || dst->invalid || src->texture == nullptr ||
                dst->texture == nullptr) {
                break;
            }
            // Each reinterpretation in a list takes its own set, because rewriting a set that an
            // earlier dispatch uses would change that dispatch too. Sets are kept between calls,
            // and one is added only when the cursor has passed the last.
            if (descriptorCursor >= reinterpretDescriptorSets.size()) {
                reinterpretDescriptorSets.push_back(std::make_unique<FramebufferReinterpretDescriptorSet>(device));
            }
            FramebufferReinterpretDescriptorSet& definition = *reinterpretDescriptorSets[descriptorCursor++];
            ostrel::RenderDescriptorSet* set = definition.get();
            if (set == nullptr) break;
            ostrel::RenderTexture* palette = nullptr;
            // A hash of zero stands for no palette and gets the dummy texture, so the palette
            // binding is filled in that case as well.
            if (op.tlutHash != 0 && context.tlutTexture != nullptr) {
                palette = context.tlutTexture(context.textureCache, op.tlutHash);
            } else if (op.tlutHash == 0) {
                palette = ensureDummyTLUT(worker);
            }
            set->setTexture(definition.gInputColor, src->texture.get(), ostrel::RenderTextureLayout::SHADER_READ,
                            nullptr);
            set->setTexture(definition.gOutput, dst->texture.get(), ostrel::RenderTextureLayout::GENERAL, nullptr);
            // A palette the cache does not hold leaves the binding as it was.
            if (palette != nullptr) {
                set->setTexture(definition.gInputTLUT, palette, ostrel::RenderTextureLayout::SHADER_READ, nullptr);
            }
            DispatchEntry& entry = scratch.dispatches.emplace_back();
            entry.destination = dst->texture.get();
            entry.set = set;
            entry.width = dst->width;
            entry.height = dst->height;
            FbReinterpretCB& cb = entry.constants;
            cb.resolution[0] = dst->width;
            cb.resolution[1] = dst->height;
            cb.sampleScale = dst->sampleScale;
            cb.srcSiz = op.srcSiz;
            cb.srcFmt = op.srcFmt;
            cb.dstSiz = op.dstSiz;
            cb.dstFmt = op.dstFmt;
            // Zero is reserved for no palette, so the formats move up by one: a tlutFormat of 0 is
            // passed as 1, and 1 as 2.
            cb.tlutFormat = op.tlutHash != 0 ? op.tlutFormat + 1 : 0;
            cb.ditherPattern = dst->ditherPattern;
            // Adding the id gives different destinations in one list different seeds, and the
            // write counter varies the seed of the same destination. Both are cut to 32 bits, and
            // the unsigned sum may wrap.
            cb.ditherRandomSeed = static_cast<uint32_t>(op.dstId) + static_cast<uint32_t>(writeCounter);
            cb.ditherOffset[0] = dst->origin[0];
            cb.ditherOffset[1] = dst->origin[1];
            cb.usesHDR = library.usesHDR ? 1 : 0;
            if (dst->textureCreated) {
                scratch.discards.push_back(dst->texture.get());
                dst->textureCreated = 0;
            }
            break;
        }
        default: break;
        }
    }

    auto& barriers = scratch.barriers;
    // New textures have undefined contents, so they are discarded before any draw or dispatch
    // touches them. Reinterpretation outputs pass through COLOR_WRITE here as well and move on to
    // GENERAL in their own block.
    if (!scratch.discards.empty()) {
        barriers.clear();
        for (ostrel::RenderTexture* t : scratch.discards)
            barriers.push_back({t, ostrel::RenderTextureLayout::COLOR_WRITE});
        list->barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        for (ostrel::RenderTexture* t : scratch.discards) list->discardTexture(t);
    }

    if (!scratch.copies.empty() && library.textureCopy.pipeline != nullptr) {
        barriers.clear();
        for (const CopyEntry& c : scratch.copies)
            barriers.push_back({c.destination, ostrel::RenderTextureLayout::COLOR_WRITE});
        // The sources join the same batch, so all layouts are in place before the first copy and
        // no barrier is needed between copies.
        for (RenderTarget* t : scratch.sources)
            barriers.push_back({t->getShaderTexture(), ostrel::RenderTextureLayout::SHADER_READ});
        list->barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(library.textureCopy.pipeline.get());
        list->setGraphicsPipelineLayout(library.textureCopy.pipelineLayout.get());
        // No vertex buffer is bound: the three vertices drawn per copy can only come from the
        // shader's vertex index.
        list->setVertexBuffers(0, nullptr, 0, nullptr);
        ostrel::RenderDescriptorSet* boundSet = nullptr;
        for (const CopyEntry& c : scratch.copies) {
            const float w = c.rect[2], h = c.rect[3];
            // Tiles that were clipped to nothing are not drawn, yet their textures still take part
            // in the barriers before and after the loop.
            if (!(w > 0.0f && h > 0.0f)) continue;
            list->setFramebuffer(c.framebuffer);
            const ostrel::RenderViewport viewport{0.0f, 0.0f, w, h, 0.0f, 1.0f};
            list->setViewports(&viewport, 1);
            const ostrel::RenderRect scissor{0, 0, int32_t(std::lroundf(w)), int32_t(std::lroundf(h))};
            list->setScissors(&scissor, 1);
            // Copies from the same target share one set, so it is bound again only when the source
            // changes.
            if (c.set != boundSet) {
                list->setGraphicsDescriptorSet(c.set, 0);
                boundSet = c.set;
            }
            // Offset and size are passed as fractions of the source: on a source 640 wide, a left
            // edge of 160 becomes 0.25 and a width of 320 becomes 0.5.
            const TextureCopyCB cb{{c.rect[0] / c.sourceSize[0], c.rect[1] / c.sourceSize[1]},
                                   {w / c.sourceSize[0], h / c.sourceSize[1]}};
            list->setGraphicsPushConstants(0, &cb, 0, sizeof(cb));
            list->drawInstanced(3, 1, 0, 0);
        }
        // The destinations must stop being attachments before the next barriers turn them into
        // shader inputs.
        list->setFramebuffer(nullptr);
        barriers.clear();
        for (const CopyEntry& c : scratch.copies)
            barriers.push_back({c.destination, ostrel::RenderTextureLayout::SHADER_READ});
        // The compute stage is included because the dispatches below can read these textures as
        // their source.
        list->barriers(ostrel::RenderBarrierStage::GRAPHICS | ostrel::RenderBarrierStage::COMPUTE, nullptr, 0,
                       barriers.data(), uint32_t(barriers.size()));
    }

    if (!scratch.dispatches.empty() && library.fbReinterpret.pipeline != nullptr) {
        barriers.clear();
        for (const DispatchEntry& d : scratch.dispatches)
            barriers.push_back({d.destination, ostrel::RenderTextureLayout::GENERAL});
        list->barriers(ostrel::RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(library.fbReinterpret.pipeline.get());
        list->setComputePipelineLayout(library.fbReinterpret.pipelineLayout.get());
        // No barrier separates these dispatches, so none of them may depend on the output of
        // another in the same list.
        for (const DispatchEntry& d : scratch.dispatches) {
            list->setComputeDescriptorSet(d.set, 0);
            list->setComputePushConstants(0, &d.constants, 0, sizeof(d.constants));
            // The group count rounds up in steps of eight: a width of 100 gives 13 groups, which
            // span 104 pixels. The true size reaches the shader in the resolution constants.
            list->dispatch((d.width + 7) / 8, (d.height + 7) / 8, 1);
        }
        barriers.clear();
        for (const DispatchEntry& d : scratch.dispatches)
            barriers.push_back({d.destination, ostrel::RenderTextureLayout::SHADER_READ});
        list->barriers(ostrel::RenderBarrierStage::GRAPHICS | ostrel::RenderBarrierStage::COMPUTE, nullptr, 0,
                       barriers.data(), uint32_t(barriers.size()));
    }
}

void FramebufferManager::performOperations(const FramebufferOperationContext& context,
                                           const std::vector<FramebufferOperation>& ops,
                                           std::vector<RenderTarget*>& resizedTargets) {
    // Rewinding lets this call overwrite the sets of the previous one, so the GPU must have
    // finished with those commands. It belongs here and not in recordOperations, which only moves
    // the cursor forward.
    descriptorCursor = 0;
    if (context.worker == nullptr || context.renderTargets == nullptr) return;
    setupOperations(*context.worker, ops, context.resolutionScale, *context.renderTargets, resizedTargets);
    recordOperations(context, ops);
}

} // namespace Lumo
