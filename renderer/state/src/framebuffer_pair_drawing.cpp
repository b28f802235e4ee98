// Framebuffer pair drawing: the layout barriers of a pair's targets, its framebuffer and every
// draw instance, switching the depth target to read-only for decals and vertex depth tests.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "lumo/framebuffer_renderer.h"

namespace Lumo {

namespace {

using Layout = ostrel::RenderTextureLayout;
// Records the commands of one framebuffer pair. All its textures are moved into their layouts in
// one barrier batch, the framebuffer is bound, and each instance list is walked in order.
// DrawTracking remembers what is bound so that repeated binds are left out, and must be reset
// whenever something else disturbs that state. The depthReadOnly flag travels by reference through
// the lists and must mirror the last depth switch, since it decides which framebuffer and
// descriptor set are current. Missing resources cause a skip, reported once for each SkipReason.
constexpr ostrel::RenderBarrierStages Graphics = ostrel::RenderBarrierStage::GRAPHICS;
constexpr ostrel::RenderBarrierStages Compute = ostrel::RenderBarrierStage::COMPUTE;

// What the pair drawing could not do, said once per run of the program: what the driver failed to
// create stays missing frame after frame, and one line is enough to name it.
enum SkipReason : uint32_t {
    // The values index the message table in reportSkip, so a new reason needs its line at the same
    // position there.
    MissingFramebuffer,
    MissingDrawState,
    MissingPipeline,
    MissingIndexBuffer,
    MissingVertexTest,
    DrawOutOfRange,
    // Stays last, so that its value is the number of reasons and sizes both arrays in reportSkip.
    SkipReasonCount
};

void reportSkip(SkipReason kind) {
    static std::atomic<bool> reported[SkipReasonCount];
    static const char* const lines[SkipReasonCount] = {
        "a framebuffer pair has no framebuffer; the pair is not drawn",
        "the raster pipeline layout or a descriptor set of a framebuffer pair is missing; its draws are skipped",
        "a draw's raster pipeline was not created; the draw is skipped",
        "a draw's index buffer is missing; the draw is skipped",
        "the vertex depth test's pipeline, set or output buffer is missing; the test is skipped",
        "a draw reaches past its vertex or index buffer; the draw is skipped",
    };
    // The exchange sets the flag and returns its old value in one step, so when several threads
    // report the same reason only one of them prints.
    if (!reported[kind].exchange(true)) std::fprintf(stderr, "Lumo: %s.\n", lines[kind]);
}

// Null when the pair has no depth target or the target has no texture; callers use this to tell
// whether depth exists.
ostrel::RenderTexture* depthTexture(const RenderFramebufferCache::Entry& framebuffer) {
    return framebuffer.depthTarget != nullptr ? framebuffer.depthTarget->texture.get() : nullptr;
}

// Inverted rectangles count as empty too, which is what clipping yields for areas outside the
// target.
bool isEmpty(const ostrel::RenderRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// A viewport Vulkan accepts: a finite, positive size.
bool isUsable(const ostrel::RenderViewport& v) {
    // Finiteness needs its own test, because an infinite width would pass the check for a positive
    // size.
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.width) && std::isfinite(v.height) &&
           v.width > 0.0f && v.height > 0.0f;
}

bool sameRect(const ostrel::RenderRect& a, const ostrel::RenderRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The depth target's layout and framebuffer for writing or for reading beside the draws. The
// pair's framebuffer set follows when the draw state is bound.
void switchDepth(ostrel::RenderCommandList& list, const RenderFramebufferCache::Entry& framebuffer,
                 FramebufferRenderer::PairData& pair, bool readOnly, bool bound) {
    const ostrel::RenderTextureBarrier barrier{depthTexture(framebuffer),
                                               readOnly ? Layout::DEPTH_READ : Layout::DEPTH_WRITE};
    list.barriers(Graphics, nullptr, 0, &barrier, 1);
    // The bound framebuffer has to agree with the layout just set, so the two are changed
    // together.
    list.setFramebuffer(readOnly ? framebuffer.readOnlyDepthFramebuffer.get() : framebuffer.framebuffer.get());
    // Set 3 offers the depth set only while the target is read-only. When nothing is bound yet it
    // is left alone, and bindDrawState later picks the set from the same flag.
    if (bound) list.setGraphicsDescriptorSet((readOnly ? pair.depthSet : pair.noDepthSet)->get(), 3);
}

} // namespace

void FramebufferRenderer::drawFramebufferPair(CommandWorker* worker, uint32_t pairIndex) {
    ostrel::RenderCommandList* list = worker != nullptr ? worker->workerCommandList() : nullptr;
    // Both limits are needed: pairCount says how many pairs are in use, and the vector's size
    // guards the access itself.
    if (list == nullptr || pairIndex >= pairCount || pairIndex >= pairs.size()) return;
    PairData& pair = pairs[pairIndex];
    const RenderFramebufferCache::Entry* framebuffer = pair.framebuffer;
    if (framebuffer == nullptr || framebuffer->framebuffer == nullptr) {
        reportSkip(MissingFramebuffer);
        return;
    }

    // One vector per thread lets pairs be recorded in parallel without sharing it, and keeps its
    // storage from pair to pair.
    thread_local std::vector<ostrel::RenderTextureBarrier> barriers;
    barriers.clear();
    for (RenderTarget* target : pair.sampledTargets) {
        if (target != nullptr && target->getShaderTexture() != nullptr) {
            barriers.push_back({target->getShaderTexture(), Layout::SHADER_READ});
        }
    }
    if (framebuffer->colorTarget != nullptr && framebuffer->colorTarget->texture != nullptr) {
        barriers.push_back({framebuffer->colorTarget->texture.get(), Layout::COLOR_WRITE});
    } else if (framebuffer->depthTarget != nullptr && framebuffer->depthTarget->dummyTexture != nullptr) {
        // A depth-only pair's framebuffer writes its colour into the depth target's dummy.
        barriers.push_back({framebuffer->depthTarget->dummyTexture.get(), Layout::COLOR_WRITE});
    }
    // Depth starts out writable, which is the state that depthReadOnly being false stands for
    // below.
    if (depthTexture(*framebuffer) != nullptr) barriers.push_back({depthTexture(*framebuffer), Layout::DEPTH_WRITE});
    if (!barriers.empty()) list->barriers(Graphics, nullptr, 0, barriers.data(), uint32_t(barriers.size()));

    bool depthReadOnly = false;
    list->setFramebuffer(framebuffer->framebuffer.get());
    for (const ListRef& ref : pair.listRefs) {
        if (ref.listIndex >= pair.instanceLists.size()) continue;
        // A list can end with depth read-only after a decal or a vertex test, and the next one
        // must start writable. The descriptor set is not switched here because drawInstances
        // begins each list with nothing bound.
        if (depthReadOnly) {
            switchDepth(*list, *framebuffer, pair, false, false);
            depthReadOnly = false;
        }
        drawInstances(worker, pair, *framebuffer, pair.instanceLists[ref.listIndex], depthReadOnly);
    }
}

// Binds what all draws of the pair share and clears the tracking, so that the next draw sets its
// own pipeline, scissor and vertex buffers again. The pointers are not checked here: callers must
// have found the draw state complete.
void FramebufferRenderer::bindDrawState(ostrel::RenderCommandList& list, PairData& pair, bool depthReadOnly,
                                        DrawTracking& tracking) {
    tracking.lastType = None;
    tracking.lastIndexChoice = 0;
    tracking.lastPipeline = nullptr;
    // An empty rectangle never matches a scissor that reaches the comparison, since draws with
    // empty scissors are dropped earlier. The first draw therefore always sets its own.
    tracking.lastScissor = {};
    list.setGraphicsPipelineLayout(rasterLayout);
    list.setGraphicsDescriptorSet(drawBufferSet->get(), 0);
    // With per-draw sets, slot 1 belongs to each draw, so it is left open here and the remembered
    // set is cleared to force a bind. Otherwise one texture set fills both slots 1 and 2.
    if (perDrawTextureSets) {
        tracking.lastTextureSet = nullptr;
        list.setGraphicsDescriptorSet(tmemSet->get(), 2);
    } else {
        list.setGraphicsDescriptorSet(textureSet->get(), 1);
        list.setGraphicsDescriptorSet(textureSet->get(), 2);
    }
    list.setGraphicsDescriptorSet((depthReadOnly ? pair.depthSet : pair.noDepthSet)->get(), 3);
    list.setViewports(&pair.viewport, 1);
}

// Walks one list in order, ignoring indices past the end of the instances. On return depthReadOnly
// tells the caller in which state the depth target was left.
void FramebufferRenderer::drawInstances(CommandWorker* worker, PairData& pair,
                                        const RenderFramebufferCache::Entry& framebuffer,
                                        const std::vector<uint32_t>& indices, bool& depthReadOnly) {
    ostrel::RenderCommandList& list = *worker->workerCommandList();
    RenderTarget* colorTarget = framebuffer.colorTarget;
    RenderTarget* depthTarget = framebuffer.depthTarget;
    // Without a depth texture and its read-only framebuffer no draw switches depth, and vertex
    // tests are skipped.
    const bool hasDepth = depthTexture(framebuffer) != nullptr && framebuffer.readOnlyDepthFramebuffer != nullptr;

    // Without every set and the layout no draw can be recorded validly; fills and tests still can.
    const bool drawStateComplete = rasterLayout != nullptr && drawBufferSet != nullptr &&
                                   drawBufferSet->get() != nullptr && pair.depthSet != nullptr &&
                                   pair.depthSet->get() != nullptr && pair.noDepthSet != nullptr &&
                                   pair.noDepthSet->get() != nullptr &&
                                   (perDrawTextureSets ? tmemSet != nullptr && tmemSet->get() != nullptr
                                                       : textureSet != nullptr && textureSet->get() != nullptr) &&
                                   isUsable(pair.viewport);
    DrawTracking tracking;
    bool bound = false;
    const auto bind = [&] {
        bindDrawState(list, pair, depthReadOnly, tracking);
        bound = true;
    };
    // A pair with a colour target binds its state up front; one without binds it before its first
    // draw, so a depth-only pair never draws with no bindings or with another pair's.
    if (colorTarget != nullptr && drawStateComplete) bind();

    const auto draw = [&](const DrawInstance& d) {
        // The start field is a first index for RSPTriangles and a first vertex for the other draw
        // types.
        if (d.type == RSPTriangles) {
            list.drawIndexedInstanced(3 * d.faceCount, 1, d.start, 0, 0);
        } else {
            list.drawInstanced(3 * d.faceCount, 1, d.start, 0);
        }
    };

    for (const uint32_t i : indices) {
        if (i >= instances.size()) continue;
        const DrawInstance& d = instances[i];
        switch (d.type) {
        case RSPTriangles:
        case RDPTriangles:
        case RDPRectangles: {
            if (!drawStateComplete) {
                reportSkip(MissingDrawState);
                break;
            }
            if (!bound) bind();
            const uint8_t indexChoice = d.flags & 1;
            if (d.type == RSPTriangles) {
                // Buffers are bound before the checks that may drop the draw. The tracking is
                // updated along with them, so it stays true even when the draw itself is skipped.
                if (tracking.lastType != RSPTriangles || indexChoice != tracking.lastIndexChoice) {
                    list.setVertexBuffers(0, rspVertexViews, 3, inputSlots);
                    list.setIndexBuffer(&indexViews[indexChoice]);
                    tracking.lastType = RSPTriangles;
                    tracking.lastIndexChoice = indexChoice;
                }
            } else if (d.type != tracking.lastType) {
                list.setVertexBuffers(0, rdpVertexViews, 3, inputSlots);
                tracking.lastType = d.type;
            }
            if (isEmpty(d.scissor)) break;
            if (d.payload.draw.pipeline == nullptr) {
                reportSkip(MissingPipeline);
                break;
            }
            if (d.type == RSPTriangles && indexViews[indexChoice].buffer.ref == nullptr) {
                reportSkip(MissingIndexBuffer);
                break;
            }
            // The range drawn stays inside the view it reads: 4-byte indices, or 16-byte positions.
            const uint64_t end = uint64_t(d.start) + 3 * uint64_t(d.faceCount);
            const uint64_t available =
                d.type == RSPTriangles ? indexViews[indexChoice].size / 4 : rdpVertexViews[0].size / 16;
            if (end > available) {
                reportSkip(DrawOutOfRange);
                break;
            }

            if (hasDepth) {
                const uint32_t omL = d.payload.draw.renderParams.omL;
                // A decal has both bits 10 and 11 of omL set; one of them alone does not count.
                const bool decal = ((omL >> 10) & 3) == 3;
                if (!decal) {
                    // A draw with bit 0x20 clear runs in whichever depth state is current. A
                    // decal, such a draw and another decal therefore need a single switch, while a
                    // draw with the bit set brings the writable state back.
                    if ((omL & 0x20) != 0 && depthReadOnly) {
                        switchDepth(list, framebuffer, pair, false, true);
                        depthReadOnly = false;
                    }
                } else if (!depthReadOnly) {
                    switchDepth(list, framebuffer, pair, true, true);
                    depthReadOnly = true;
                }
            }
            if (!sameRect(d.scissor, tracking.lastScissor)) {
                list.setScissors(&d.scissor, 1);
                tracking.lastScissor = d.scissor;
            }
            if (d.payload.draw.pipeline != tracking.lastPipeline) {
                list.setPipeline(d.payload.draw.pipeline);
                tracking.lastPipeline = d.payload.draw.pipeline;
            }
            if (perDrawTextureSets) {
                // An instance beyond the end of the table uses set index 0.
                const uint32_t setIndex = i < instanceTextureSet.size() ? instanceTextureSet[i] : 0;
                ostrel::RenderDescriptorSet* set = setIndex < drawTextureSets.size() && drawTextureSets[setIndex]
                                                       ? drawTextureSets[setIndex]->get()
                                                       : nullptr;
                if (set != nullptr && set != tracking.lastTextureSet) {
                    list.setGraphicsDescriptorSet(set, 1);
                    tracking.lastTextureSet = set;
                }
            }
            RasterParams constants;
            // This is the position in the whole instance array, not in the list being walked.
            constants.renderIndex = i;
            constants.screenScale = d.screenScale;
            constants.screenOffset = d.screenOffset;
            list.setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            draw(d);
            // Bit 1 asks for noise passes and bit 2 chooses them: flags of 6 run noise pipeline 2
            // alone, while flags of 2 run pipelines 0 and 1 in that order.
            if ((d.flags & 2) != 0) {
                // The noise passes blend over what the draw wrote, with the same constants.
                const auto pass = [&](ostrel::RenderPipeline* pipeline) {
                    if (pipeline == nullptr) return;
                    list.setPipeline(pipeline);
                    draw(d);
                };
                if ((d.flags & 4) != 0) {
                    pass(noisePipelines[2]);
                } else {
                    pass(noisePipelines[0]);
                    pass(noisePipelines[1]);
                }
                // A noise pipeline may now be bound, so the next draw must set its own even if it
                // matches the one used before the passes.
                tracking.lastPipeline = nullptr;
            }
            break;
        }
        case Fill: {
            // A fill clears the colour target if there is one, and the depth target only in a pair
            // without colour.
            RenderTarget* target = colorTarget != nullptr ? colorTarget : depthTarget;
            if (target == nullptr) break;
            const ostrel::RenderRect whole{0, 0, int32_t(std::min<uint32_t>(target->width, INT32_MAX)),
                                           int32_t(std::min<uint32_t>(target->height, INT32_MAX))};
            const ostrel::RenderRect& asked = d.payload.fill.rect;
            // A clear never reaches past the target (the attachments' area).
            const ostrel::RenderRect rect{std::max(asked.left, 0), std::max(asked.top, 0),
                                          std::min(asked.right, whole.right), std::min(asked.bottom, whole.bottom)};
            if (isEmpty(rect)) break;
            // Passing no rectangles clears the whole attachment. The test uses the rectangle as
            // asked, so a 400 by 300 request on a 320 by 240 target goes out as one clipped
            // rectangle that covers it all.
            const bool everything = sameRect(asked, whole);
            const ostrel::RenderRect* rects = everything ? nullptr : &rect;
            const uint32_t rectCount = everything ? 0 : 1;
            if (colorTarget != nullptr) {
                list.clearColor(0, d.payload.fill.value, rects, rectCount);
            } else {
                // A depth clear needs the writable depth framebuffer.
                if (depthReadOnly && hasDepth) {
                    switchDepth(list, framebuffer, pair, false, bound);
                    depthReadOnly = false;
                }
                // For depth, the first component of the fill value is the clear depth; stencil is
                // left untouched.
                list.clearDepthStencil(true, false, d.payload.fill.value[0], 0, rects, rectCount);
            }
            break;
        }
        case VertexTestZ: {
            // A multisampled depth texture has to be read through a different shader binding type,
            // hence the separate pipeline.
            const bool multisampled = depthTarget != nullptr && depthTarget->isMultisampled();
            const ShaderRecord* test = shaderLibrary == nullptr ? nullptr
                                       : multisampled           ? &shaderLibrary->rspVertexTestZMS
                                                                : &shaderLibrary->rspVertexTestZ;
            if (test == nullptr || test->pipeline == nullptr || test->pipelineLayout == nullptr ||
                vertexTestSet == nullptr || vertexTestSet->get() == nullptr || testIndexBuffer == nullptr ||
                pair.depthSet == nullptr || pair.depthSet->get() == nullptr || !hasDepth) {
                reportSkip(MissingVertexTest);
                break;
            }
            // The test reads the depth target through its descriptor set, so the target must leave
            // the writable state before the dispatch.
            if (!depthReadOnly) {
                switchDepth(list, framebuffer, pair, true, bound);
                depthReadOnly = true;
            }
            // The index buffer is writable only around the dispatch. The second barrier makes the
            // graphics work that follows wait for the indices written here.
            const ostrel::RenderBufferBarrier toWrite{testIndexBuffer, ostrel::RenderBufferAccess::WRITE};
            list.barriers(Compute, &toWrite, 1, nullptr, 0);
            list.setPipeline(test->pipeline.get());
            list.setComputePipelineLayout(test->pipelineLayout.get());
            list.setComputePushConstants(0, &d.payload.vertexTest, 0, sizeof(RSPVertexTestZCB));
            list.setComputeDescriptorSet(vertexTestSet->get(), 0);
            list.setComputeDescriptorSet(pair.depthSet->get(), 1);
            list.dispatch(1, 1, 1);
            const ostrel::RenderBufferBarrier toRead{testIndexBuffer, ostrel::RenderBufferAccess::READ};
            list.barriers(Graphics, &toRead, 1, nullptr, 0);
            // The test replaced the bound pipeline. Binding again clears the tracking; without
            // that, a next draw with the same pipeline as the last one would skip setting it.
            if (drawStateComplete) bind();
            break;
        }
        default: break;
        }
    }

    // Both targets are marked whatever the loop recorded, even if every instance was skipped.
    if (colorTarget != nullptr) colorTarget->markModified();
    if (depthTarget != nullptr) depthTarget->markModified();
}

} // namespace Lumo
